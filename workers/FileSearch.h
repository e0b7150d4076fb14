#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Pieces of text cut at every delimiter, at indexes 1 to n; index 0 is always empty.
// Empty pieces count: n is the number of delimiters plus one.
std::vector<std::string> SplitString(char delimiter, std::string_view text);

// Attribute bits of a listed entry. Mapped from Linux: hidden = the name starts with a dot,
// read-only = the user may not write it; system and archive are never set.
inline constexpr int32_t faReadOnly = 0x01;
inline constexpr int32_t faHidden = 0x02;
inline constexpr int32_t faSysFile = 0x04;
inline constexpr int32_t faDirectory = 0x10;
inline constexpr int32_t faArchive = 0x20;

// A calendar time in local time.
struct TSystemTime {
    uint16_t Year = 0, Month = 0, DayOfWeek = 0, Day = 0;
    uint16_t Hour = 0, Minute = 0, Second = 0, Milliseconds = 0;
};

TSystemTime Today(); // local date, time of day zero

// One listed entry; valid only during the callback it is passed to.
struct TFileInformations {
    std::string Name;   // without folder
    std::string Folder; // the folder being listed, ending with '/'
    int32_t Attr = 0;
    int64_t Size = 0;
    TSystemTime CreationTime; // birth time where the file system keeps one, else change time
    TSystemTime LastAccessTime;
    TSystemTime LastWriteTime;
};

// Breadth-first file search over a folder tree. Entries are listed in the order the file
// system gives them. Masks are matched against the bare name, letter case ignored, with
// shell wildcards (* ? [set]); "*.*" matches every name, dot or not. Folder symlinks are
// listed (as folders) but never descended; symlinks to files are files; dangling symlinks
// are not listed.
class TFileSearch {
public:
    enum class DateKind { Creation = 0, LastWrite = 1, LastAccess = 2, Any = 3 };
    enum class DateMode { Between = 0, Before = 1, After = 2, On = 3 };
    enum class SizeMode { AtMost = 0, AtLeast = 1 };

    TFileSearch();

    bool Recursive = false;
    bool AllowReadOnly = true;
    bool AllowHidden = true;
    bool AllowSystem = true;
    bool AllowDirectory = true;
    bool AllowArchive = true;
    bool AnyFile = true; // every entry that is not a folder passes the attribute test
    // False: faReadOnly is set only where AllowReadOnly needs it, which saves an access
    // check per entry for a search that neither filters on it nor shows it.
    bool ReadOnlyAttribute = true;

    bool DateFilter = false;
    DateKind DateKindSetting = DateKind::Any; // another value rejects every entry
    DateMode DateModeSetting = DateMode::Before;
    TSystemTime DateFrom, DateTo; // today by default; only the date part counts

    bool SizeFilter = false;
    SizeMode SizeModeSetting = SizeMode::AtMost; // another value rejects every entry
    int32_t SizeLimit = 0;

    std::vector<std::string> Masks{"*.*"};
    std::string Path = "./";
    std::vector<std::string> ExcludeMasks;
    // Also keep the search out of folders whose name matches an exclusion mask.
    bool PruneExcluded = false;

    // A folder with this identity (device, inode) is neither listed nor entered.
    struct TFolderId {
        uint64_t Device = 0;
        uint64_t Inode = 0;
        bool operator==(const TFolderId&) const = default;
    };
    std::optional<TFolderId> LeaveOut;
    // The identity of an existing folder (links followed); nothing for anything else.
    static std::optional<TFolderId> IdOf(const std::string& folder);

    std::function<void(const TFileInformations&)> OnFileFound;
    // When set, what the search cannot take in is reported with its reason and the search
    // goes on: folders that cannot be listed, entries that cannot be examined, dangling
    // symbolic links, and (when recursive) folder links, which are never entered; links
    // matching an exclusion mask are not reported. A folder that vanished since its parent
    // was listed is not reported.
    std::function<void(const std::string& path, const std::string& reason)> OnProblem;
    std::function<void(const std::string& folder)> OnFolder;
    std::function<bool(const TFileInformations&)> OnAccept;
    // An entry (file or folder) left out because its name matches this exclusion mask.
    std::function<void(const TFileInformations&, const std::string& mask)> OnExcluded;
    // Files accepted, folders in which a file was accepted, folders accepted, milliseconds.
    std::function<void(int files, int foldersWithFiles, int folders, int64_t ms)> OnDone;

    // False when a folder could not be listed; without OnProblem the search ends there.
    bool Search();

    static bool MatchesMask(const std::string& name, const std::string& mask);

private:
    bool Accepted(const TFileInformations& info) const;
    bool Excluded(const std::string& name) const; // matches an exclusion mask
    bool DatePasses(const TFileInformations& info) const;
};

} // namespace korvane
