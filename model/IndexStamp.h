#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

// One version of a project's index on disk. Every save replaces the file, so a save by any
// program (ours included) gives another stamp, even within the same clock tick.
struct TIndexStamp {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t Seconds = 0;
    int64_t Nanoseconds = 0;
    bool operator==(const TIndexStamp&) const = default;
};

// The stamp of folder's index; nothing when there is none.
std::optional<TIndexStamp> ReadIndexStamp(const std::string& folder);

} // namespace korvane
