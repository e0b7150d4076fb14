/*
 * Checks relative entry names, with backslashes between levels, for two things: whether they stay
 * inside the project and whether Windows can use them. LeavesProject is shared by NameStaysInside
 * and EntryNameProblem. EntryNameProblem reports the first failing check as one of the two reason
 * strings, testing the Windows rules (whole-name length, then each level) only for names that stay
 * inside.
 */
#include "model/EntryName.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace korvane {

namespace {

bool IsDeviceName(std::string_view level) {
    // The device is the part before the first dot, trailing blanks ignored: "nul .txt" too.
    std::string base(level.substr(0, level.find('.')));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    std::transform(base.begin(), base.end(), base.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(plain.begin(), plain.end(), base) != plain.end())
        return true;
    // Only the digits 1 to 9 count, so COM0 and COM10 are not device names.
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}

bool LevelFitsWindows(std::string_view level) {
    for (const char c : level)
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
            return false;
    // level is never empty here, because EntryNameProblem first rejects empty levels through
    // LeavesProject, so back() is valid.
    return level.back() != '.' && level.back() != ' ' && !IsDeviceName(level);
}

// UTF-16 units of UTF-8 text, counted by lead bytes.
size_t Utf16Length(std::string_view text) {
    size_t units = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Lead bytes and ASCII bytes are counted and continuation bytes are not. A four-byte lead
        // (F0 and above) counts 2, for a surrogate pair; "é" (C3 A9) counts 1.
        if (b < 0x80 || b >= 0xC0)
            units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Empty, absolute, with '/', a drive letter or an empty, "." or ".." level.
bool LeavesProject(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos)
        return true;
    // A drive letter is refused even without a backslash after it, as in "C:x".
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return true;
    for (size_t start = 0;;) {
        // find gives npos when no backslash remains, and min clamps that to the size, so the last
        // level runs to the end.
        const size_t end = std::min(name.find('\\', start), name.size());
        const std::string_view level = name.substr(start, end - start);
        if (level.empty() || level == "." || level == "..")
            return true;
        if (end == name.size())
            return false;
        start = end + 1;
    }
}

} // namespace

bool NameStaysInside(std::string_view name) {
    return !LeavesProject(name) && name.find('\0') == std::string_view::npos;
}

std::string EntryNameProblem(std::string_view name) {
    if (LeavesProject(name))
        return NameLeavesProject;
    // The length check comes first; a name that is too long never enters the loop.
    bool windows = Utf16Length(name) <= MaxEntryNameLength;
    for (size_t start = 0; windows;) {
        const size_t end = std::min(name.find('\\', start), name.size());
        windows = LevelFitsWindows(name.substr(start, end - start));
        if (end == name.size())
            break;
        start = end + 1;
    }
    return windows ? std::string() : NameNotForWindows;
}

} // namespace korvane
