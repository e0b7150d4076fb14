#include "workers/ChecksumThread.h"

#include "model/Exception.h"
#include "workers/Crc32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace korvane {

namespace {

constexpr int64_t BlockSize = 65536;

std::string ErrorText(int error) {
    return std::system_category().message(error);
}

// Read-only descriptor, closed on every path. Linux has no deny-write sharing: a writer
// elsewhere is not refused.
class TReadFile {
public:
    // Non-blocking so that a FIFO cannot hang the job; only regular files are read.
    explicit TReadFile(const std::string& path)
        : FFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        if (FFd < 0)
            throw EFOpenError("Cannot open file \"" + path + "\". " + ErrorText(errno));
        struct stat st {};
        if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(FFd);
            throw EFOpenError("Cannot open file \"" + path + "\". Not a regular file");
        }
    }
    ~TReadFile() { ::close(FFd); }
    TReadFile(const TReadFile&) = delete;
    TReadFile& operator=(const TReadFile&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

// Exactly count bytes or an error.
void ReadExactly(int fd, uint8_t* buffer, int64_t count, const std::string& path) {
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, buffer + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Exception("Read error on \"" + path + "\". " + ErrorText(errno));
        if (n == 0)
            throw Exception("Read error on \"" + path + "\". The file ended early");
        done += n;
    }
}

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
        TReadFile file(FileName);
        struct stat st {};
        if (::fstat(file.Fd(), &st) != 0)
            throw Exception("Cannot read \"" + FileName + "\". " + ErrorText(errno));
        const int64_t size = st.st_size;
        ::posix_fadvise(file.Fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
        std::vector<uint8_t> buffer(static_cast<size_t>(std::min(size, BlockSize)));

        int64_t position = 0;
        if (OnProgress)
            OnProgress(FileName, position, size);
        while (position < size) {
            const int64_t n = std::min(size - position, BlockSize);
            ReadExactly(file.Fd(), buffer.data(), n, FileName);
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
