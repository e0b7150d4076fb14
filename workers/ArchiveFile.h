#pragma once

#include "workers/ArchiveFormat.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

// Nothing when the file cannot be opened or is shorter than a header.
std::optional<TArchiveHeader> ReadArchiveHeader(const std::string& path);

// CRC-32 of a whole file; nothing when it cannot be opened or read to its end.
std::optional<uint32_t> FileCrc32(const std::string& path);

struct TDecodeResult {
    uint64_t Size = 0; // bytes decoded
    uint32_t Crc = 0;  // CRC-32 of the decoded bytes
    std::string Error; // empty when the stream decoded to the header's size
};

// Decodes a whole archive (the size in its header tells where the stream ends).
TDecodeResult DecodeArchive(const std::string& path);

} // namespace korvane
