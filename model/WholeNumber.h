#pragma once

#include <charconv>
#include <concepts>
#include <optional>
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
