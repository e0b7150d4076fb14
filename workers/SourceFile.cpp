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
    if (!FFd.Valid())
        throw EFOpenError(CannotOpenMessage(path, errno));
    struct stat st {};
    if (::fstat(FFd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw EFOpenError(CannotOpenMessage(path, "Not a regular file"));
    FSize = st.st_size;
    ::posix_fadvise(FFd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

void TSourceFile::ReadExactly(void* buffer, int64_t count) {
    auto* at = static_cast<char*>(buffer);
    while (count > 0) {
        const ssize_t n = ::read(FFd.Get(), at, static_cast<size_t>(count));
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
