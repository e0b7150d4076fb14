#pragma once

#include "workers/ArchiveFormat.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

// Nothing when the file cannot be opened or is shorter than a header.
std::optional<TArchiveHeader> ReadArchiveHeader(const std::string& path);

// CRC-32 of a whole file; nothing when it cannot be opened or read to its end. The whole
// check of an archive (header, CRC-32, decoding) is TArchiveCheck's, workers/ArchiveCheck.h.
std::optional<uint32_t> FileCrc32(const std::string& path);

} // namespace korvane
