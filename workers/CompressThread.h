#pragma once

#include "workers/ArchiveFormat.h"
#include "workers/Thread.h"

#include <cstdint>

namespace korvane {

// CompressFile on a thread of its own, whose wait keeps a Qt event loop flowing. Builds go
// through BuildBatch; this serves BuildArchive without an encoder (one-file builds in tests
// and benchmarks).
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
