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

// Compresses SourceFile into the .lzma archive DestFile (13-byte header, LZMA stream without
// end marker). A failure part way removes the partial archive.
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

private:
    void EncoderProgress(bool total, int64_t value);
    int64_t ProgressTotal = 0;
};

} // namespace korvane
