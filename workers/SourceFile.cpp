#include "workers/SourceFile.h"

#include "model/Exception.h"
#include "model/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvane {

TSourceFile::TSourceFile(const std::string& path)
    : FPath(path), FFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (FFd < 0)
        throw EFOpenError("Cannot open file \"" + path + "\". " + SysErrorMessage(errno));
    struct stat st {};
    if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(FFd);
        throw EFOpenError("Cannot open file \"" + path + "\". Not a regular file");
    }
    FSize = st.st_size;
    ::posix_fadvise(FFd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

TSourceFile::~TSourceFile() {
    ::close(FFd);
}

void TSourceFile::ReadExactly(void* buffer, int64_t count) {
    auto* at = static_cast<char*>(buffer);
    while (count > 0) {
        const ssize_t n = ::read(FFd, at, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Exception("Read error on \"" + FPath + "\". " + SysErrorMessage(errno));
        if (n == 0)
            throw Exception("Read error on \"" + FPath + "\". The file ended early");
        at += n;
        count -= n;
    }
}

} // namespace korvane
