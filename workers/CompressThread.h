#pragma once

#include "workers/Thread.h"

#include <cstdint>

namespace korvane {

struct TCompressionPreset {
    int Algorithm;
    uint32_t DictionarySize;
    int FastBytes;
    int MatchFinder; // 0: binary tree, 2-byte hash; 1: binary tree, 4-byte hash
};

// Indexed 1 to 5; entry 0 is unused.
extern const TCompressionPreset CompressionPresets[6];

inline constexpr int ArchiveHeaderSize = 13;
inline constexpr uint8_t ArchivePropertiesByte = 0x5D; // lc 3, lp 0, pb 2

// CompressFile on a thread of its own, for the window, whose wait keeps its events flowing.
class TCompressThread final : public TCommonThread {
public:
    TCompressThread(std::string SourceFile, std::string DestFile, int Level,
                    TFileProgressEvent OnProgress);
    ~TCompressThread() override;

    const std::string SourceFile;
    const std::string DestFile;
    const int Level;
    const TFileProgressEvent OnProgress;

protected:
    void ExecuteJob() override;
};

} // namespace korvane
