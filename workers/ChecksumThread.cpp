/*
 * Runs ChecksumFile on a TCommonThread that the constructor starts and the destructor joins;
 * Checksum holds the result once the job ends.
 */
#include "workers/ChecksumThread.h"

#include "workers/ChecksumFile.h"

namespace korvane {

TChecksumThread::TChecksumThread(std::string FileName, TFileProgressEvent OnProgress)
    : FileName(std::move(FileName)), OnProgress(std::move(OnProgress)) {
    Resume();
}

TChecksumThread::~TChecksumThread() {
    Join();
}

void TChecksumThread::ExecuteJob() {
    ChecksumFile(FileName, OnProgress, Checksum);
}

} // namespace korvane
