#pragma once

#include "model/Exception.h"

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

// Where a shard left an entry's archive. A new archive goes straight to its place when the
// index the shard started from lists no entry there, so nothing listed is replaced; else it
// waits in the staging folder for the merge.
enum class TShardArchive { Staged, Placed, Kept };

struct TShardEntry {
    std::string Name;        // the original's relative name
    int64_t Size = 0;        // of the original
    uint32_t Crc = 0;        // of the original
    uint32_t ArchiveCrc = 0; //
    int64_t ArchiveSize = 0; //
    TShardArchive Archive = TShardArchive::Staged;
    std::string Slot; // Staged: the file's name in the staging folder (a number)
};

// A file of the shard that is not in the result, or a name the scan left out, and why.
struct TShardProblem {
    std::string Name;
    std::string Reason;
};

// What one shard leaves for the merge.
struct TShardPart {
    TShard Shard;
    TShardMode Mode = TShardMode::New;
    int Level = 2;
    std::string Scan; // ScanFingerprint of the whole input
    std::string Base; // FileFingerprint of patchlist.xml as the shard found it
    std::vector<TShardEntry> Entries;
    std::vector<TShardProblem> Failed;  // this shard's files that were not built
    std::vector<TShardProblem> Skipped; // left out by the scan (the same in every shard)
    std::string Path;                   // where it was read from; not written
};

// Raised for a part file that cannot be read or does not fit the others.
class EShardError : public Exception {
public:
    using Exception::Exception;
};

// Writes Folder + ShardPartName(part.Shard) atomically (a temporary file, flushed, renamed).
void WriteShardPart(const std::string& folder, const TShardPart& part);

// Reads one part file. Raises EShardError for a damaged or truncated file.
TShardPart ReadShardPart(const std::string& path);

// Paths of the part files in folder (not below it), sorted.
std::vector<std::string> FindShardParts(const std::string& folder);

// Checks that parts are the N shards of one build: one N, every K once, one scan, one base
// index, one level and mode. Sorts them by K. Raises EShardError with one line per problem
// ("shard 2 of 3 is missing").
void CheckShardSet(std::vector<TShardPart>& parts);

} // namespace korvane
