/*
 * Opens a source file through OpenRegularFile, keeping size and modification time from that same
 * stat, and reads it in exact-length pieces.
 */
#include "workers/SourceFile.h"

#include "model/Exception.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvane {

TSourceFile::TSourceFile(const std::string& path) : FPath(path) {
    struct stat st {};
    FFd = OpenRegularFile(path, TLinks::Follow, &st);
    FSize = st.st_size;
    FModified = st.st_mtim;
    if (FSize > 65536) // a smaller file takes one read: a hint would only cost a call
        ::posix_fadvise(FFd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

void TSourceFile::ReadExactly(void* buffer, int64_t count) {
    auto* at = static_cast<char*>(buffer);
    // A read may return fewer bytes than asked, so it loops: asking 100, reads of 60 then 40
    // finish; a zero return first means the file is shorter than at opening.
    while (count > 0) {
        const ssize_t n = ::read(FFd.Get(), at, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Exception(ReadErrorMessage(FPath, errno));
        if (n == 0)
            throw Exception(ReadErrorMessage(FPath, "The file ended early"));
        at += n;
        count -= n;
    }
}

} // namespace korvane
