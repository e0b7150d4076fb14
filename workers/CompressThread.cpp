#include "workers/CompressThread.h"

#include "workers/CompressFile.h"

#include <utility>

namespace korvane {

const TCompressionPreset CompressionPresets[6] = {
    {0, 0, 0, 0},         // there is no preset 0
    {0, 32768, 32, 0},    // Fast
    {1, 2097152, 32, 1},  // Normal
    {1, 8388608, 64, 1},  // Max
    {1, 33554432, 64, 1}, // Ultra
    {1, 67108864, 64, 1}, // Ultra64
};

TCompressThread::TCompressThread(std::string SourceFile, std::string DestFile, int Level,
                                 TFileProgressEvent OnProgress)
    : SourceFile(std::move(SourceFile)), DestFile(std::move(DestFile)), Level(Level),
      OnProgress(std::move(OnProgress)) {
    Resume();
}

TCompressThread::~TCompressThread() {
    Join();
}

void TCompressThread::ExecuteJob() {
    CompressFile(SourceFile, DestFile, Level, OnProgress);
}

} // namespace korvane
