#pragma once

#include "workers/Thread.h"

namespace korvane {

// ChecksumFile on a thread of its own. Checksum: 0 when the file cannot be opened; the CRC
// of the complete blocks when a read fails part way.
class TChecksumThread final : public TCommonThread {
public:
    TChecksumThread(std::string FileName, TFileProgressEvent OnProgress);
    ~TChecksumThread() override;

    const std::string FileName;
    const TFileProgressEvent OnProgress;
    uint32_t Checksum = 0; // result, read after WaitForCompletion

protected:
    void ExecuteJob() override;
};

} // namespace korvane
