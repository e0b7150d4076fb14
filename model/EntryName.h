#pragma once

#include <string>
#include <string_view>

namespace korvane {

// The reasons EntryNameProblem gives.
inline constexpr const char* NameLeavesProject = "the name leads outside the project";
inline constexpr const char* NameNotForWindows = "the name cannot be used on Windows";

// The longest relative name, in UTF-16 units: the client joins it to a folder at least as
// long as "C:\" and adds ".lzma", and Windows paths hold at most 259 characters.
inline constexpr size_t MaxEntryNameLength = 259 - 3 - 5;

// False when a relative name leads outside the project (see EntryNameProblem), or holds
// NUL, which no file name holds.
bool NameStaysInside(std::string_view name);

// Why a relative name (levels separated by backslashes, file-system text) cannot name an
// entry; empty when it can. A name leads outside the project when it is empty or absolute,
// holds '/', starts with a drive letter, or has an empty, "." or ".." level: such names
// could also alias another entry ("a\\b", "a\.\b" beside "a\b"). It cannot be used on
// Windows when a level holds a control character or one of < > : " | ? *, ends with a dot
// or a space, or is a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any
// extension), or when the whole name is longer than MaxEntryNameLength.
std::string EntryNameProblem(std::string_view name);

} // namespace korvane
