/*
 * Runs CompressFile with the constructor's arguments on a thread of its own: Resume starts the job
 * during construction, and the destructor joins, so destroying the object waits for the job.
 */
#include "workers/CompressThread.h"

#include "workers/CompressFile.h"

#include <utility>

namespace korvane {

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
