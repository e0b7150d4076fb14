#pragma once

#include "model/UnixTime.h"
#include "model/WholeNumber.h"
#include "publish/PublishPlan.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvane {

// The file operations of a publish to a local folder. Paths are file-system paths; every
// failure raises Exception naming the file.

// True when path is a regular file (not a link) with the archive's size and CRC-32: copied
// whole by an earlier run.
bool IsWholeArchive(const std::string& path, const TArchiveRef& archive);

// Copies an archive to a new file `to` (replaced if there), its size and CRC-32 checked in
// the same read (EPublishRefused when they are not the index's); not flushed: the caller makes
// a whole set durable at once. On any failure `to` is removed. progress is told the bytes of
// every block.
void CopyArchive(const std::string& from, const std::string& to, const TArchiveRef& archive,
                 const std::function<void(int64_t)>& progress);

// A hard link `to` of `from`, replacing a file at `to`. False when the file system cannot link
// (another device, no links): the caller copies instead.
bool LinkFile(const std::string& from, const std::string& to);

void RenameFile(const std::string& from, const std::string& to);
// A folder and everything in it; links are removed, not followed.
void RemoveTree(const std::string& path);

} // namespace korvane

namespace korvane {

enum class TPlaced { Copied, Linked, Kept };

// Puts an archive at path, whose folder exists: kept when a whole copy is there already (from
// a stopped run), else a hard link of linkFrom (when given and of the right size), else a copy
// (CopyArchive): written at path when direct (no client reads path: a later run tells a cut
// copy by its size and CRC-32), else under path + ".korvane-part" renamed to path when
// complete.
TPlaced PlaceArchive(const std::string& from, const std::string& path, const TArchiveRef& archive,
                     const std::string& linkFrom, const std::function<void(int64_t)>& progress,
                     bool direct = false);

// The suffix of an archive copy not yet complete.
inline constexpr std::string_view PartSuffix = ".korvane-part";

} // namespace korvane
