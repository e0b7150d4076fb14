#include "workers/ChecksumThread.h"

#include "workers/Crc32.h"
#include "workers/SourceFile.h"

#include <algorithm>
#include <vector>

namespace korvane {

namespace {
constexpr int64_t BlockSize = 65536;
} // namespace

TChecksumThread::TChecksumThread(std::string FileName, TFileProgressEvent OnProgress)
    : FileName(std::move(FileName)), OnProgress(std::move(OnProgress)) {
    Resume();
}

TChecksumThread::~TChecksumThread() {
    Join();
}

void TChecksumThread::ExecuteJob() {
    Checksum = 0xFFFFFFFF;
    try {
        TSourceFile file(FileName);
        const int64_t size = file.Size();
        std::vector<uint8_t> buffer(static_cast<size_t>(std::min(size, BlockSize)));

        int64_t position = 0;
        if (OnProgress)
            OnProgress(FileName, position, size);
        while (position < size) {
            const int64_t n = std::min(size - position, BlockSize);
            file.ReadExactly(buffer.data(), n);
            Checksum = Crc32Update(Checksum, buffer.data(), n);
            position += n;
            if (OnProgress)
                OnProgress(FileName, position, size);
        }
    } catch (...) {
        Checksum = Crc32Final(Checksum);
        throw;
    }
    Checksum = Crc32Final(Checksum);
}

} // namespace korvane
