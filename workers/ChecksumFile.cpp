/*
 * Computes a file's CRC-32, starting the register at 0xFFFFFFFF and finishing with Crc32Final. A
 * file is opened by name or passed in already open and is streamed in 64 KiB blocks with progress
 * after each. A small file is instead read whole into the caller's buffer so the same bytes can
 * then be compressed.
 */
#include "workers/ChecksumFile.h"

#include "model/Crc32.h"
#include "model/Exception.h"
#include "workers/SourceFile.h"

#include <algorithm>
#include <vector>

namespace korvane {

namespace {
constexpr int64_t BlockSize = 65536;
} // namespace

void ChecksumFile(const std::string& FileName, const TFileProgressEvent& OnProgress,
                  uint32_t& Checksum) {
    // The zero stays when the TSourceFile constructor throws, since the inner overload never runs.
    Checksum = 0;
    TSourceFile file(FileName);
    ChecksumFile(file, OnProgress, Checksum);
}

void ChecksumFile(TSourceFile& file, const TFileProgressEvent& OnProgress, uint32_t& Checksum) {
    uint32_t reg = 0xFFFFFFFF;
    // The guard writes the final CRC even when ReadExactly throws, so Checksum then holds the CRC
    // of the blocks already read.
    struct TSetResult {
        uint32_t& Reg;
        uint32_t& Out;
        ~TSetResult() { Out = Crc32Final(Reg); }
    } setResult{reg, Checksum};

    const std::string& FileName = file.Path();
    const int64_t size = file.Size();
    // One buffer per thread: tiny files are the common case, and a fresh 64 KiB each time
    // costs more than reading them.
    thread_local std::vector<uint8_t> buffer;
    // The buffer grows only when it is too small, and then always to a full block, so each thread
    // allocates it once; an empty file needs none.
    if (buffer.size() < static_cast<size_t>(std::min(size, BlockSize)))
        buffer.resize(static_cast<size_t>(BlockSize));

    int64_t position = 0;
    if (OnProgress)
        OnProgress(FileName, position, size);
    while (position < size) {
        // For example, a 150000-byte file is read in blocks of 65536, 65536 and 18928 bytes.
        const int64_t n = std::min(size - position, BlockSize);
        file.ReadExactly(buffer.data(), n);
        reg = Crc32Update(reg, buffer.data(), n);
        position += n;
        if (OnProgress)
            OnProgress(FileName, position, size);
    }
}

void ChecksumWholeFile(TSourceFile& File, const TFileProgressEvent& OnProgress, uint32_t& Checksum,
                       std::vector<uint8_t>& Bytes) {
    Checksum = 0;
    Bytes.clear();
    const std::string& FileName = File.Path();
    const int64_t size = File.Size();
    // A file over the limit cannot be held whole, so it is refused as changed.
    if (size > WholeReadLimit)
        throw Exception(ChangedWhileRead);
    Bytes.resize(static_cast<size_t>(size));
    if (OnProgress)
        OnProgress(FileName, 0, size);
    File.ReadExactly(Bytes.data(), size);
    Checksum = Crc32Final(Crc32Update(0xFFFFFFFF, Bytes.data(), size));
    // An empty file is told only the start.
    if (size > 0 && OnProgress)
        OnProgress(FileName, size, size);
}

} // namespace korvane
