#pragma once

// The journal of a change (".korvane-journal"): what a commit still has to do once it is past
// the point of no return, written before any of it is done. Also the field framing the
// staging folder's record of archives built in place shares with it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

inline constexpr const char* JournalName = ".korvane-journal";
inline constexpr const char* StagingPrefix = ".korvane-staging-";

struct TJournal {
    std::vector<std::pair<std::string, std::string>> Moves; // staged, final ('/' names)
    std::string Index;                                      // staged new index
    std::string IndexId;                                    // "<size>:<CRC-32>" of its bytes
    std::vector<std::string> Deletions;                     // archive names
    std::string Staging;                                    // the staging folder to remove
};

// What tells the new index from the old one when the staged copy is no longer there.
std::string IndexId(std::string_view bytes);

std::string EncodeJournal(const TJournal& journal);
// Nothing for a journal that is not whole: it was stopped while being written, before the
// point of no return, so nothing was changed after it.
std::optional<TJournal> DecodeJournal(std::string_view text);

// Files of NUL-ended fields between a magic and an end mark: magic, fields, end mark.
std::string EncodeFields(std::string_view magic, const std::vector<std::string>& fields);
// The fields of a file that starts with magic and ends with the end mark; nothing for one
// that is not whole: it was cut before it was flushed, so before anything it names was done.
std::optional<std::vector<std::string_view>> DecodeFields(std::string_view text,
                                                          std::string_view magic);

} // namespace korvane
