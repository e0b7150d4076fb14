#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// One build split over several machines. Every shard scans the whole input, computes the same
// split on its own, builds only its files and leaves its result in the project folder as a
// part file plus a staging folder of new archives; a merge checks all parts and commits them
// as one index. Everything a shard writes lives under names starting with ShardNamePrefix,
// so that nothing else (recovery of interrupted runs, leftover reports) mistakes it for
// debris of its own.

inline constexpr std::string_view ShardNamePrefix = ".korvane-shard-";
inline constexpr int MaxShards = 10000;
inline constexpr std::string_view ShardPartSuffix = ".part";

// A shard K of N, K from 1 to N.
struct TShard {
    int Index = 1;
    int Count = 1;
    friend bool operator==(const TShard&, const TShard&) = default;
};
std::string ShardText(const TShard& shard);        // "shard 2 of 3"
std::string ShardPartName(const TShard& shard);    // ".korvane-shard-2-of-3.part"
std::string ShardStagingName(const TShard& shard); // ".korvane-shard-2-of-3/" (a folder)
bool IsShardName(std::string_view name);           // a top-level name a shard owns

// A file of the scan as the split sees it: its relative name and size.
struct TShardFile {
    std::string Name;
    int64_t Size = 0;
};

// The shard (1 to count) of every file: largest file first to the least-loaded shard (ties
// to the lower shard), equal sizes in byte order of their names. Each file also weighs a
// fixed amount, so that many small files spread too. Depends on names and sizes only, not
// on their order.
std::vector<int> PartitionFiles(const std::vector<TShardFile>& files, int count);

// SHA-256 (hex) of a scan: every name with its size in byte order of names, then the names
// the scan left out. Independent of the scan's order and of where the input folder lies.
std::string ScanFingerprint(std::vector<TShardFile> files, std::vector<std::string> skipped);

// SHA-256 (hex) of a file's bytes, or NoBaseIndex when there is no such file. Raises
// EFOpenError when it exists but cannot be read.
inline constexpr std::string_view NoBaseIndex = "none";
std::string FileFingerprint(const std::string& path);

enum class TShardMode { New, Add };

} // namespace korvane
