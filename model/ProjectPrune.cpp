/*
 * Removes from a project folder every file the index does not list, together with the folders this
 * leaves empty; with dryRun it only reports them. The walk is built from the listed names and from
 * the device and inode of each listed file that exists. It then descends through directory
 * descriptors without following links, and collects what it removed and what failed, with the
 * system's message.
 */
#include "model/ProjectPrune.h"

#include "model/FileUtils.h"
#include "model/PatchList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>
#include <utility>

namespace korvane {

namespace {

struct TDirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

class TPruneWalk {
public:
    TPruneWalk(const std::string& projectFolder, const tStringHash<TPatchItem>& project,
               bool dryRun)
        : FDryRun(dryRun) {
        // The root and each listed path are expanded first, so entries whose names lead outside
        // the project are dropped and the rest are stored relative to it.
        const std::string root = IncludeTrailingPathDelimiter(ExpandFileName(projectFolder));
        project.ForEach([&](const std::string&, const TPatchItem& item) {
            const std::string path = ExpandFileName(projectFolder + NativeName(item.FileName));
            if (!IsInsideFolder(root, path))
                return;
            FListed.insert(path.substr(root.size()));
            // The same file under another spelling (a case-folding file system) or link.
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0)
                FListedFiles.insert({st.st_dev, st.st_ino});
        });
    }

    TPruneResult Result;

    // Walks the folder open as fd, named relative (ends with '/', empty for the project).
    // True when the walk removed something and left the folder empty.
    bool Walk(int fd, const std::string& relative) {
        // fdopendir takes over fd on success, and the closer then releases both; on failure fd is
        // still open and is closed here.
        std::unique_ptr<DIR, TDirCloser> dir(::fdopendir(fd));
        if (!dir) {
            ::close(fd);
            Fail(relative, errno);
            return false;
        }
        // All names are read before anything is removed, so removals do not disturb the directory
        // stream.
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        const int dirFd = ::dirfd(dir.get());
        // left counts the entries still present; a folder is reported empty only when it reaches
        // zero.
        size_t left = names.size();
        bool removedAny = false;
        for (const auto& name : names) {
            const std::string path = relative + name;
            struct stat st {};
            if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    --left; // gone meanwhile
                else
                    Fail(path, errno);
                continue;
            }
            if (S_ISLNK(st.st_mode))
                continue; // neither followed nor removed
            if (S_ISDIR(st.st_mode)) {
                const int child =
                    ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) {
                    Fail(path + "/", errno);
                    continue;
                }
                // A subfolder is removed only when its own walk removed something and emptied it,
                // so folders that were already empty stay.
                if (Walk(child, path + "/") && Remove(dirFd, name, path + "/", AT_REMOVEDIR)) {
                    --left;
                    removedAny = true;
                }
                continue;
            }
            // The index at the top level is always kept, as is any file matching a listed path or
            // a listed file's device and inode.
            if ((relative.empty() && name == PatchListName) || Listed(path, st))
                continue;
            if (Remove(dirFd, name, path, 0)) {
                --left;
                removedAny = true;
            }
        }
        // In a dry run nothing is unlinked, but every would-be removal counts, so the parent
        // folders that would become empty are reported too.
        return removedAny && left == 0;
    }

private:
    const bool FDryRun;
    std::set<std::string> FListed; // relative paths with '/'
    std::set<std::pair<dev_t, ino_t>> FListedFiles;

    bool Listed(const std::string& path, const struct stat& st) const {
        return FListed.count(path) || FListedFiles.count({st.st_dev, st.st_ino});
    }

    bool Remove(int dirFd, const std::string& name, const std::string& path, int flags) {
        if (!FDryRun && ::unlinkat(dirFd, name.c_str(), flags) != 0) {
            Fail(path, errno);
            return false;
        }
        Result.Removed.push_back(IndexName(path));
        return true;
    }

    void Fail(const std::string& path, int error) {
        Result.Failed.push_back({IndexName(path), SysErrorMessage(error)});
    }
};

} // namespace

TPruneResult PruneProject(const std::string& projectFolder, const tStringHash<TPatchItem>& project,
                          bool dryRun) {
    TPruneWalk walk(projectFolder, project, dryRun);
    const int fd = ::open(projectFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        walk.Result.Failed.push_back({"", SysErrorMessage(errno)});
    else
        walk.Walk(fd, "");
    return std::move(walk.Result);
}

} // namespace korvane
