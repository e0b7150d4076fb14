#pragma once

// A shard's part file: what one shard leaves for the merge, its bytes (one record a line,
// the last vouching for the rest), and the check that a set of parts makes one build.

#include "model/Exception.h"
#include "model/Shard.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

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

// A text as one word of a part file: blanks, controls and '%' as %XX.
std::string EncodeShardText(std::string_view text);

} // namespace korvane
