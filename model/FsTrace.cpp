// The trace hook, and the file-system steps of a project's change that report themselves.

#include "model/FsTrace.h"

#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {
// A function-local static, so the hook exists before its first use whatever the order of static
// initialisation.
TFsTraceHook& Hook() {
    static TFsTraceHook hook;
    return hook;
}

// Up to this many files are flushed one by one; more are flushed with one syncfs.
constexpr size_t SyncOneByOne = 32;
} // namespace

void SetFsTrace(TFsTraceHook hook) {
    Hook() = std::move(hook);
}

// Does nothing when no hook is set; the hook receives bytes as a view of the caller's data.
void TraceFs(TFsStep step, const std::string& path, const std::string& to, std::string_view bytes) {
    if (const auto& hook = Hook())
        hook(TFsChange{step, path, to, bytes});
}

// Uses lstat, so a dangling link still counts as existing.
bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// O_EXCL makes the call fail rather than overwrite anything already at path. A nonzero mode is set
// with fchmod, which the umask does not affect. Steps are traced only after the data has been
// flushed and closed, so a test never sees a create that did not finish.
void WriteNewFile(const std::string& path, std::string_view bytes, const std::string& shownName,
                  mode_t mode) {
    TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.Valid())
        throw EFCreateError(CannotCreateMessage(shownName, errno));
    if (mode != 0)
        ::fchmod(fd.Get(), mode);
    try {
        WriteAll(fd.Get(), bytes, shownName);
        if (::fsync(fd.Get()) != 0 || !fd.Close())
            throw EWriteError(CannotWriteMessage(shownName, errno));
    } catch (const Exception&) {
        ::unlink(path.c_str()); // not whole: no one may take it for the file
        throw;
    }
    TraceFs(TFsStep::CreateFile, path, {}, bytes);
    TraceFs(TFsStep::FlushFile, path);
}

void FlushAll(const std::string& folder) {
    SyncFileSystem(folder);
    TraceFs(TFsStep::FlushAll, folder);
}

void FlushFolder(const std::string& folder) {
    if (!SyncFolder(folder))
        throw EWriteError(CannotWriteMessage(folder, errno));
    TraceFs(TFsStep::FlushFolder, folder);
}

// More than 32 paths get one syncfs and return true, since that also makes every folder's names
// durable. Otherwise each file is opened and fsynced in turn, and false tells the caller its
// folders still need flushing. shownNames must be as long as paths.
bool FlushFiles(const std::string& folder, const std::vector<std::string>& paths,
                const std::vector<std::string>& shownNames) {
    if (paths.size() > SyncOneByOne) {
        FlushAll(folder);
        return true;
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        const TFd fd(::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.Valid() || ::fsync(fd.Get()) != 0)
            throw EWriteError(CannotWriteMessage(shownNames[i], errno));
        TraceFs(TFsStep::FlushFile, paths[i]);
    }
    return false;
}

std::string WithoutSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void FlushFolders(const std::string& project, const std::set<std::string>& folders) {
    if (folders.size() > SyncOneByOne) {
        FlushAll(project);
        return;
    }
    // ENOENT is skipped: a folder that a stopped run removed has no names left to flush.
    for (const auto& folder : folders) {
        if (SyncFolder(folder))
            TraceFs(TFsStep::FlushFolder, folder);
        else if (errno != ENOENT)
            throw EWriteError(CannotWriteMessage(folder, errno));
    }
}

// Walks up with ExtractFileDir while the folder is longer than the project folder. The project
// "/p/" and the folder "/p/a/b/" insert "/p/a/b", then "/p/a", then "/p". An insert that finds its
// name already there stops, because the call that added that name also added its parents and the
// top.
void AddWithParents(std::set<std::string>& folders, const std::string& project,
                    std::string folder) {
    const std::string top = WithoutSlash(project);
    for (folder = WithoutSlash(std::move(folder)); folder.size() > top.size();
         folder = ExtractFileDir(folder))
        if (!folders.insert(folder).second)
            return; // its parents are in already
    folders.insert(top);
}

// Unlike ForceDirectories, each folder it makes is reported as a MakeFolder step, parents first.
bool MakeFolders(const std::string& dir) {
    const std::string path = WithoutSlash(dir);
    if (DirectoryExists(path))
        return true;
    if (const std::string parent = ExtractFileDir(path);
        !parent.empty() && parent != path && !MakeFolders(parent))
        return false;
    if (::mkdir(path.c_str(), 0777) == 0) {
        TraceFs(TFsStep::MakeFolder, path);
        return true;
    }
    if (errno == EEXIST && DirectoryExists(path))
        return true;
    if (errno == EEXIST)
        errno = ENOTDIR; // a file stands where the folder must go
    return false;
}

// relative is appended to folder and normalised, so a name that climbs out with ".." fails. An
// empty name, which would be the folder itself, is refused.
bool InsideProject(const std::string& folder, const std::string& relative) {
    return !relative.empty() && IsInsideFolder(folder, folder + relative);
}

// With std::greater, a folder sorts after every longer name that starts with it, so "a/b" is tried
// before "a". rmdir fails on a folder that still holds anything, and such a folder is skipped
// without a trace.
void RemoveEmptyFolders(const std::string& project, const std::vector<std::string>& finals) {
    std::set<std::string, std::greater<>> folders; // a folder before the one holding it
    for (const auto& final : finals)
        for (std::string dir = ExtractFileDir(final); !dir.empty(); dir = ExtractFileDir(dir))
            folders.insert(dir);
    for (const auto& dir : folders)
        if (RemoveDir(project + dir))
            TraceFs(TFsStep::RemoveFolder, project + dir);
}

} // namespace korvane
