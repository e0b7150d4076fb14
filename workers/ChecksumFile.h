#pragma once

#include "workers/SourceFile.h"
#include "workers/Thread.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

// CRC-32 of one file in 64 KiB blocks, on the calling thread; OnProgress (may be empty) is
// told the start and every block. Raises EFOpenError when the file cannot be opened and
// Exception when a read fails; Checksum is set on every path: the file's CRC, 0 when it could
// not be opened, or the CRC of the complete blocks read before the failure.
void ChecksumFile(const std::string& FileName, const TFileProgressEvent& OnProgress,
                  uint32_t& Checksum);
// The same from a file already open, read from where it stands.
void ChecksumFile(TSourceFile& File, const TFileProgressEvent& OnProgress, uint32_t& Checksum);

// Files up to this size are read once for both their checksum and their compression.
inline constexpr int64_t WholeReadLimit = 256 * 1024;

// The same for an open file of at most WholeReadLimit bytes, read whole into Bytes for the
// compression; a larger one fails with "changed while being read".
void ChecksumWholeFile(TSourceFile& File, const TFileProgressEvent& OnProgress, uint32_t& Checksum,
                       std::vector<uint8_t>& Bytes);

} // namespace korvane
