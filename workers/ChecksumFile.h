#pragma once

#include "workers/Thread.h"

#include <cstdint>
#include <string>

namespace korvane {

// CRC-32 of one file in 64 KiB blocks, on the calling thread; OnProgress (may be empty) is
// told the start and every block. Raises EFOpenError when the file cannot be opened and
// Exception when a read fails; Checksum is set on every path: the file's CRC, 0 when it could
// not be opened, or the CRC of the complete blocks read before the failure.
void ChecksumFile(const std::string& FileName, const TFileProgressEvent& OnProgress,
                  uint32_t& Checksum);

} // namespace korvane
