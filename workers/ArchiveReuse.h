#pragma once

#include "model/FileItem.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

// What a project already holds for a file, for incremental builds.
struct TKnownEntry {
    int64_t OriginalSize;
    uint32_t OriginalCrc;
    uint32_t ArchiveCrc;
};

// The archive on disk can stand for the file when the entry describes the same original
// (size and CRC-32) and the archive is exactly the one the entry recorded, written with the
// requested level. Returns the archive's CRC-32 then. One rule for builds and for the
// release plan, so that a plan says what a build does.
std::optional<uint32_t> ReusableArchive(const TKnownEntry& known, const TFileItem& original,
                                        const std::string& archivePath, int level);

} // namespace korvane
