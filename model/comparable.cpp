#include "model/comparable.h"

namespace korvane {

namespace {
// Only ASCII letters fold: names are UTF-8 bytes, and a byte of a multi-byte character must
// never be taken for a letter.
constexpr unsigned char AsciiLower(unsigned char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
} // namespace

bool KeysEqual(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb && AsciiLower(ca) != AsciiLower(cb))
            return false;
    }
    return true;
}

std::string FoldedKey(std::string_view key) {
    std::string folded(key);
    for (char& c : folded)
        c = static_cast<char>(AsciiLower(static_cast<unsigned char>(c)));
    return folded;
}

uint32_t KeyHash(std::string_view key) noexcept {
    uint32_t h = 0;
    for (char c : key)
        h = h * 31u + AsciiLower(static_cast<unsigned char>(c));
    return h;
}

} // namespace korvane
