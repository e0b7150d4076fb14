/*
 * Reads the index file's status with lstat, without following a link, and packs its device, inode,
 * size and modification time into a stamp; a missing file gives none.
 */
#include "model/IndexStamp.h"

#include "model/PatchList.h"

#include <sys/stat.h>

namespace korvane {

std::optional<TIndexStamp> ReadIndexStamp(const std::string& folder) {
    struct stat st {};
    if (::lstat((folder + PatchListName).c_str(), &st) != 0)
        return std::nullopt;
    return TIndexStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                       static_cast<int64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

} // namespace korvane
