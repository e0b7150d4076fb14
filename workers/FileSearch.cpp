/*
 * Lists a folder tree breadth first: Search takes folders from a FIFO queue, reads each with
 * readdir and examines every entry with statx. It fills one reused TFileInformations per entry,
 * queues subfolders, then passes the entry through Accepted before OnFileFound sees it. Accepted
 * combines the attribute switches, the date and size filters, the exclusion masks, the include
 * masks and OnAccept, in that order. Times become local calendar values through ToSystemTime, and
 * DatePasses compares them only by date through DateKey.
 */
#include "workers/FileSearch.h"

#include "model/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <deque>
#include <memory>

namespace korvane {

// Starts with one empty piece, so real pieces begin at index 1: for "a,,b" with ',' the result is
// "", "a", "", "b", and an empty text gives two empty strings.
std::vector<std::string> SplitString(char delimiter, std::string_view text) {
    std::vector<std::string> pieces(1);
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(delimiter, start);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
}

namespace {

// A time localtime_r cannot convert gives an all-zero TSystemTime; milliseconds are truncated from
// nanoseconds, so 999999999 ns gives 999.
TSystemTime ToSystemTime(int64_t seconds, uint32_t nanoseconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    if (!localtime_r(&t, &tm))
        return {};
    TSystemTime s;
    s.Year = static_cast<uint16_t>(tm.tm_year + 1900);
    s.Month = static_cast<uint16_t>(tm.tm_mon + 1);
    s.DayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    s.Day = static_cast<uint16_t>(tm.tm_mday);
    s.Hour = static_cast<uint16_t>(tm.tm_hour);
    s.Minute = static_cast<uint16_t>(tm.tm_min);
    s.Second = static_cast<uint16_t>(tm.tm_sec);
    s.Milliseconds = static_cast<uint16_t>(nanoseconds / 1000000);
    return s;
}

TSystemTime ToSystemTime(const struct statx_timestamp& ts) {
    return ToSystemTime(ts.tv_sec, ts.tv_nsec);
}

// Month and day each take two decimal digits, so comparing keys as integers compares dates in
// calendar order and ignores the time of day.
int DateKey(const TSystemTime& t) {
    return t.Year * 10000 + t.Month * 100 + t.Day;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

} // namespace

// Uses whole seconds only, then zeroes the time of day, keeping the local date and DayOfWeek.
TSystemTime Today() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    TSystemTime t = ToSystemTime(now.tv_sec, 0);
    t.Hour = t.Minute = t.Second = t.Milliseconds = 0;
    return t;
}

TFileSearch::TFileSearch() : DateFrom(Today()), DateTo(DateFrom) {}

// "*.*" and "*" pass without calling fnmatch. Without FNM_PERIOD, wildcards also match a leading
// dot, and with FNM_NOESCAPE a backslash is an ordinary character.
bool TFileSearch::MatchesMask(const std::string& name, const std::string& mask) {
    if (mask == "*.*" || mask == "*")
        return true;
    return ::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

bool TFileSearch::Excluded(const std::string& name) const {
    for (const auto& mask : ExcludeMasks)
        if (MatchesMask(name, mask))
            return true;
    return false;
}

// Before, After and On compare only against DateFrom; only Between uses DateTo, inclusive at both
// ends. With DateKind::Any the entry passes when any one of its three times passes.
bool TFileSearch::DatePasses(const TFileInformations& info) const {
    const int from = DateKey(DateFrom), to = DateKey(DateTo);
    auto passes = [&](const TSystemTime& t) {
        const int d = DateKey(t);
        switch (DateModeSetting) {
        case DateMode::Between:
            return from <= d && d <= to;
        case DateMode::Before:
            return d < from;
        case DateMode::After:
            return d > from;
        case DateMode::On:
            return d == from;
        }
        return false;
    };
    switch (DateKindSetting) {
    case DateKind::Creation:
        return passes(info.CreationTime);
    case DateKind::LastWrite:
        return passes(info.LastWriteTime);
    case DateKind::LastAccess:
        return passes(info.LastAccessTime);
    case DateKind::Any:
        return passes(info.CreationTime) || passes(info.LastWriteTime) ||
               passes(info.LastAccessTime);
    }
    return false;
}

// Order matters: the attribute switches may reject, AnyFile then overrides that rejection for
// anything that is not a folder, and every later test can only reject.
bool TFileSearch::Accepted(const TFileInformations& info) const {
    const bool isFolder = (info.Attr & faDirectory) != 0;
    bool accepted = true;
    const std::pair<int32_t, bool> switches[] = {{faReadOnly, AllowReadOnly},
                                                 {faHidden, AllowHidden},
                                                 {faSysFile, AllowSystem},
                                                 {faDirectory, AllowDirectory},
                                                 {faArchive, AllowArchive}};
    for (const auto& [bit, allowed] : switches)
        if ((info.Attr & bit) && !allowed)
            accepted = false;
    if (AnyFile && !isFolder)
        accepted = true;
    if (DateFilter && !DatePasses(info))
        accepted = false;
    // Folders carry Size 0, so AtMost lets them through and AtLeast with a positive limit rejects
    // them.
    if (SizeFilter) {
        const bool passes = SizeModeSetting == SizeMode::AtMost    ? info.Size <= SizeLimit
                            : SizeModeSetting == SizeMode::AtLeast ? info.Size >= SizeLimit
                                                                   : false;
        if (!passes)
            accepted = false;
    }
    for (const auto& mask : ExcludeMasks)
        if (MatchesMask(info.Name, mask))
            accepted = false;

    bool matched = false;
    for (const auto& mask : Masks)
        if (MatchesMask(info.Name, mask)) {
            matched = true;
            break;
        }
    if (!matched) {
        bool starDotStar = false;
        for (const auto& mask : Masks)
            starDotStar = starDotStar || mask == "*.*";
        if (!isFolder || !starDotStar)
            accepted = false;
    }
    // OnAccept is asked only about entries every other test accepted, and its answer is final.
    if (accepted && OnAccept)
        accepted = OnAccept(info);
    return accepted;
}

// stat follows symbolic links, so a link to a folder yields the folder's identity; errors and
// non-folders give nothing.
std::optional<TFileSearch::TFolderId> TFileSearch::IdOf(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return TFolderId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool TFileSearch::Search() {
    const auto started = std::chrono::steady_clock::now();
    int files = 0, foldersWithFiles = 0, folders = 0;
    bool result = true;
    std::deque<std::string> queue;
    std::string current = Path;
    TFileInformations info;
    auto problem = [&](const std::string& path, const std::string& reason) {
        if (OnProblem)
            OnProblem(path, reason);
    };
    bool first = true;

    // The first round lists Path itself; each later round lists the folder at the front of the
    // queue, so folders are visited level by level.
    for (;; first = false) {
        if (OnFolder)
            OnFolder(current);
        if (current.empty() || current.back() != '/')
            current += '/';
        std::unique_ptr<DIR, DirCloser> dir(::opendir(current.c_str()));
        if (!dir) {
            const int error = errno;
            result = false;
            // Without OnProblem an unreadable folder ends the whole search, though OnDone still
            // runs; with it, ENOENT is reported only for the starting folder, since a subfolder
            // may have been removed after its parent was listed.
            if (!OnProblem)
                break;
            if (first || error != ENOENT)
                problem(current, "the folder cannot be read: " + SysErrorMessage(error));
        }
        const int fd = dir ? ::dirfd(dir.get()) : -1;
        bool folderHasFiles = false;
        while (dir) {
            // readdir returns null both at the end and on error; only a nonzero errno tells them
            // apart.
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
            if (!entry) {
                if (errno != 0) {
                    result = false;
                    problem(current, "the folder cannot be read: " + SysErrorMessage(errno));
                }
                break;
            }
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct statx st {};
            const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
            // This statx does not follow links, so descend reflects the entry itself and a link to
            // a folder is never queued.
            if (::statx(fd, entry->d_name, AT_SYMLINK_NOFOLLOW, mask, &st) != 0) {
                if (errno != ENOENT) // else gone since the listing
                    problem(current + entry->d_name,
                            "the entry cannot be examined: " + SysErrorMessage(errno));
                continue;
            }
            bool descend = S_ISDIR(st.stx_mode);
            const bool link = S_ISLNK(st.stx_mode);
            // This statx follows the link, so a link to a file is listed with its target's size
            // and times.
            if (link && ::statx(fd, entry->d_name, 0, mask, &st) != 0) {
                // Dangling: names nothing that could be read.
                if (!Excluded(entry->d_name))
                    problem(current + entry->d_name,
                            "the symbolic link cannot be followed: " + SysErrorMessage(errno));
                continue;
            }
            const bool isFolder = S_ISDIR(st.stx_mode);
            // Compared with the followed identity, so a link to the left-out folder is skipped as
            // well.
            if (isFolder && LeaveOut &&
                *LeaveOut == TFolderId{::makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino})
                continue;
            if (link && isFolder && Recursive && !Excluded(entry->d_name))
                problem(current + entry->d_name,
                        "the folder is a symbolic link, which the search does not enter");

            info.Name = name;
            info.Folder = current;
            info.Attr = 0;
            if (isFolder)
                info.Attr |= faDirectory;
            if (name.front() == '.')
                info.Attr |= faHidden;
            // The access check runs only when the attribute is shown or AllowReadOnly may reject
            // on it; it tests the effective user's write permission.
            if ((ReadOnlyAttribute || !AllowReadOnly) &&
                ::faccessat(fd, entry->d_name, W_OK, AT_EACCESS) != 0)
                info.Attr |= faReadOnly;
            info.Size = isFolder ? 0 : static_cast<int64_t>(st.stx_size);
            info.CreationTime =
                ToSystemTime((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime);
            info.LastAccessTime = ToSystemTime(st.stx_atime);
            info.LastWriteTime = ToSystemTime(st.stx_mtime);

            // Reports only the first matching mask; Accepted later rejects the same entry because
            // of that match.
            if (OnExcluded)
                for (const auto& m : ExcludeMasks)
                    if (MatchesMask(info.Name, m)) {
                        OnExcluded(info, m);
                        break;
                    }
            if (descend && Recursive && PruneExcluded) {
                for (const auto& m : ExcludeMasks)
                    if (MatchesMask(info.Name, m))
                        descend = false;
            }
            // Queued before Accepted runs, so a folder that fails the filters or masks is still
            // searched unless PruneExcluded stopped it.
            if (descend && Recursive)
                queue.push_back(current + info.Name);

            if (!Accepted(info))
                continue;
            if (isFolder) {
                ++folders;
            } else {
                ++files;
                // Counts the folder once, at its first accepted file.
                if (!folderHasFiles) {
                    folderHasFiles = true;
                    ++foldersWithFiles;
                }
            }
            if (OnFileFound)
                OnFileFound(info);
        }
        // Closing here keeps only one directory handle open at a time.
        dir.reset();
        if (queue.empty())
            break;
        current = std::move(queue.front());
        queue.pop_front();
    }

    // Measured on the steady clock, so changes to the wall clock do not affect the reported time.
    if (OnDone) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
        OnDone(files, foldersWithFiles, folders, static_cast<int64_t>(ms));
    }
    return result;
}

} // namespace korvane
