#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

// Key equality of the item maps: same length, same bytes once ASCII upper-case letters are
// folded. No other byte is folded.
bool KeysEqual(std::string_view a, std::string_view b) noexcept;

// key with ASCII upper-case letters folded: equal keys fold to equal strings.
std::string FoldedKey(std::string_view key);

// h = h * 31 + lower(c) over the key's bytes, modulo 2^32. Equal keys give equal hashes.
uint32_t KeyHash(std::string_view key) noexcept;

} // namespace korvane
