#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The value of a hexadecimal digit of either case, -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

enum class TLetterCase { Upper, Lower };

// Eight hexadecimal digits, leading zeros kept. The case is the caller's: each file or name
// that holds them keeps the one its readers have always been given.
inline std::string Hex8(uint32_t value, TLetterCase letters) {
    const char* digits = letters == TLetterCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, value >>= 4)
        text[static_cast<size_t>(i)] = digits[value & 15];
    return text;
}

// The whole text as digits of base that fit T: no blanks, prefix or trailing characters, and
// a sign only where T has one. Anything else is nullopt, so each caller words its own message.
template <std::integral T> std::optional<T> ParseWhole(std::string_view text, int base = 10) {
    T value{};
    const char* end = text.data() + text.size();
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    const auto [stop, ec] = std::from_chars(text.data(), end, value, base);
    if (ec != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace korvane
