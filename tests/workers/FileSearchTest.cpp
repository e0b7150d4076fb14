/*
 * Tests two walkers. TFileSearch walks a folder and calls OnFolder, OnFileFound and OnDone
 * according to its settings. TScanDirThread fills an item map keyed by paths relative to its base,
 * with backslashes between levels. The search tests build trees in a temporary folder, set fields
 * on a fresh TFileSearch and compare the names found. The scan tests go through Scan, which also
 * collects the progress reports and the entries left out with their reasons. A case changes only
 * the settings it needs, so each case also shows what the untouched defaults do.
 */
#include "WorkerTestUtil.h"

#include "model/FileIo.h"
#include "workers/FileSearch.h"
#include "workers/ScanDirThread.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace korvane {
namespace {

using test::Report;
namespace fs = std::filesystem;

// Index 0 always holds an empty string, and the pieces follow from index 1 with empty ones kept.
// So "" gives one empty piece and ";" gives two.
TEST(SplitString, PiecesStartAtIndexOne) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"*", {"", "*"}},
        {"*.txt;*.bin", {"", "*.txt", "*.bin"}},
        {"a;;b", {"", "a", "", "b"}},
        {";", {"", "", ""}},
        {"", {"", ""}},
    };
    for (const auto& [text, pieces] : cases)
        EXPECT_EQ(SplitString(';', text), pieces) << text;
}

// Names found by a search, in the order found.
std::vector<std::string> Found(TFileSearch& s, bool* result = nullptr) {
    std::vector<std::string> names;
    s.OnFileFound = [&](const TFileInformations& info) {
        names.push_back(info.Folder.substr(s.Path.size()) + info.Name);
    };
    const bool r = s.Search();
    if (result)
        *result = r;
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileSearch, SettingsSelectEntries) {
    test::TempDir dir;
    test::WriteFile(dir / "a.txt", "12345");
    test::WriteFile(dir / "B.TXT", std::string(100, 'b'));
    test::WriteFile(dir / ".hidden", "");
    test::WriteFile(dir / "noext", "");
    test::WriteFile(dir / "sub/c.txt", "");
    test::WriteFile(dir / "sub/deeper/d.bin", "");
    // A fixed last-write date for a.txt: 2001-02-03.
    struct tm tm {};
    // tm_year counts from 1900 and tm_mon from 0, so these fields name the same day as date below.
    // Noon keeps the local time that mktime builds well inside that day.
    tm.tm_year = 101, tm.tm_mon = 1, tm.tm_mday = 3, tm.tm_hour = 12;
    const struct timespec times[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.txt").c_str(), times, 0), 0);
    TSystemTime date;
    date.Year = 2001, date.Month = 2, date.Day = 3, date.Hour = 23; // time of day ignored

    struct Case {
        const char* Name;
        std::function<void(TFileSearch&)> Set;
        std::vector<std::string> Expected;
    };
    const Case cases[] = {
        {"defaults: this folder, files and folders",
         [](TFileSearch&) {},
         {".hidden", "B.TXT", "a.txt", "noext", "sub"}},
        {"recursive, no folders",
         [](TFileSearch& s) {
             s.Recursive = true;
             s.AllowDirectory = false;
         },
         {".hidden", "B.TXT", "a.txt", "noext", "sub/c.txt", "sub/deeper/d.bin"}},
        {"masks ignore case",
         [](TFileSearch& s) {
             s.Recursive = true;
             // Masks match regardless of letter case, so *.TxT catches B.TXT as well as a.txt; the
             // folder sub is dropped because it does not match.
             s.Masks = {"*.TxT"};
         },
         {"B.TXT", "a.txt", "sub/c.txt"}},
        {"exclusion mask",
         [](TFileSearch& s) {
             s.Recursive = true;
             s.AllowDirectory = false;
             // The ".*" mask excludes the dot-name .hidden.
             s.ExcludeMasks = {"*.txt", ".*"};
         },
         {"noext", "sub/deeper/d.bin"}},
        {"pruned folder",
         [](TFileSearch& s) {
             s.Recursive = true;
             // DEEPER matches deeper despite the case, and pruning keeps the search out of that
             // folder, so d.bin is never reached while sub itself is kept.
             s.ExcludeMasks = {"DEEPER"};
             s.PruneExcluded = true;
         },
         {".hidden", "B.TXT", "a.txt", "noext", "sub", "sub/c.txt"}},
        {"hidden refused unless any file",
         [](TFileSearch& s) {
             s.AnyFile = false;
             // With AnyFile false the attribute settings apply, and AllowHidden false then drops
             // .hidden, whose name starts with a dot.
             s.AllowHidden = false;
             s.AllowDirectory = false;
         },
         {"B.TXT", "a.txt", "noext"}},
        {"size at least 5",
         [](TFileSearch& s) {
             s.AllowDirectory = false;
             s.SizeFilter = true;
             s.SizeModeSetting = TFileSearch::SizeMode::AtLeast;
             // a.txt holds exactly 5 bytes and is kept, so AtLeast includes the limit.
             s.SizeLimit = 5;
         },
         {"B.TXT", "a.txt"}},
        {"size at most 4",
         [](TFileSearch& s) {
             s.AllowDirectory = false;
             s.SizeFilter = true;
             // With SizeModeSetting left at its default, sizes up to the limit are kept: only the
             // two empty files, while a.txt at 5 bytes is over.
             s.SizeLimit = 4;
         },
         {".hidden", "noext"}},
        {"written on a day",
         [&](TFileSearch& s) {
             s.DateFilter = true;
             s.DateKindSetting = TFileSearch::DateKind::LastWrite;
             s.DateModeSetting = TFileSearch::DateMode::On;
             // Only a.txt carries that date; the other files were written while the test ran.
             s.DateFrom = date;
         },
         {"a.txt"}},
        {"written before a day",
         [&](TFileSearch& s) {
             s.DateFilter = true;
             s.DateKindSetting = TFileSearch::DateKind::LastWrite;
             s.DateFrom = date;
             // With DateModeSetting left at its default, a date of day 4 keeps a.txt from day 3
             // and drops the files written today.
             s.DateFrom.Day = 4;
         },
         {"a.txt"}},
        {"written between two days",
         [&](TFileSearch& s) {
             s.DateFilter = true;
             s.DateKindSetting = TFileSearch::DateKind::LastWrite;
             s.DateModeSetting = TFileSearch::DateMode::Between;
             s.DateFrom = s.DateTo = date;
             // From and To differ only by year, and the range includes its first day.
             s.DateTo.Year = 2002;
         },
         {"a.txt"}},
        {"any date after a day is everything",
         [&](TFileSearch& s) {
             s.DateFilter = true;
             s.DateModeSetting = TFileSearch::DateMode::After;
             // a.txt falls on DateFrom's own day and is kept, so After includes that day;
             // DateKindSetting is left at its default here.
             s.DateFrom = date;
         },
         {".hidden", "B.TXT", "a.txt", "noext", "sub"}},
        {"unknown size mode rejects all",
         [](TFileSearch& s) {
             s.SizeFilter = true;
             // A value outside the enum rejects every entry, folders included.
             s.SizeModeSetting = static_cast<TFileSearch::SizeMode>(7);
         },
         {}},
        {"accept hook decides",
         [](TFileSearch& s) {
             // Only names of five characters pass, so .hidden and sub do not.
             s.OnAccept = [](const TFileInformations& i) { return i.Name.size() == 5; };
         },
         {"B.TXT", "a.txt", "noext"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFileSearch s;
        s.Path = dir.Path();
        c.Set(s);
        bool result = false;
        EXPECT_EQ(Found(s, &result), c.Expected);
        // Search returns true in every case, including the one that accepts nothing.
        EXPECT_TRUE(result);
    }
}

TEST(FileSearch, HooksCountsAndAttributes) {
    test::TempDir dir;
    test::WriteFile(dir / "x/.f1", "abc");
    test::WriteFile(dir / "x/f2", "");
    test::WriteFile(dir / "y/z/f3", "");
    fs::create_directories(dir / "empty");
    TFileSearch s;
    // The path is given without a trailing '/', yet the sub-folders reported below still get a '/'
    // before their names.
    s.Path = dir.Path().substr(0, dir.Path().size() - 1); // no trailing '/'
    s.Recursive = true;
    std::vector<std::string> folders;
    s.OnFolder = [&](const std::string& f) { folders.push_back(f); };
    std::map<std::string, int32_t> attrs;
    s.OnFileFound = [&](const TFileInformations& i) { attrs[i.Name] = i.Attr; };
    // -1 marks any count that OnDone never set.
    int counts[3] = {-1, -1, -1};
    s.OnDone = [&](int files, int withFiles, int accepted, int64_t ms) {
        counts[0] = files, counts[1] = withFiles, counts[2] = accepted;
        EXPECT_GE(ms, 0);
    };
    EXPECT_TRUE(s.Search());
    EXPECT_EQ(counts[0], 3);
    EXPECT_EQ(counts[1], 2); // x and y/z
    EXPECT_EQ(counts[2], 4); // x, y, empty, z
    ASSERT_EQ(folders.size(), 5u);
    // The first folder reported is Path exactly as given.
    EXPECT_EQ(folders[0], s.Path);
    EXPECT_EQ(folders[4], s.Path + "/y/z"); // breadth first: the deepest comes last
    // A dot-name counts as hidden, a plain file has no attribute bits, and a folder has
    // faDirectory.
    EXPECT_EQ(attrs[".f1"], faHidden);
    EXPECT_EQ(attrs["f2"], 0);
    EXPECT_EQ(attrs["x"], faDirectory);
}

// A file the user may not write: mode 0444, and for root (who writes anyway) immutable.
bool MakeUnwritable(const std::string& path, bool on) {
    ::chmod(path.c_str(), on ? 0444 : 0644);
    // Mode 0444 alone is enough for other users. Root is held back only by the immutable flag,
    // which is set through the file-system flag ioctls on a read-only handle.
    if (::geteuid() != 0)
        return true;
    const TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    int flags = 0;
    // Returns false when the file system gives no flags, and the caller then skips the test.
    if (!fd.Valid() || ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    return ::ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags) == 0;
}

// The read-only attribute costs a call per entry: a search may go without it, but one that
// filters on it still filters.
TEST(FileSearch, ReadOnlyAttributeOnlyWhereAskedOrFiltered) {
    test::TempDir dir;
    test::WriteFile(dir / "locked", "");
    test::WriteFile(dir / "open", "");
    if (!MakeUnwritable(dir / "locked", true))
        GTEST_SKIP() << "root writes everything, and this file system has no immutable files";
    struct Case {
        bool Attribute, Allow;
        std::map<std::string, int32_t> Found;
    };
    // Without ReadOnlyAttribute, the locked file reports no faReadOnly, yet AllowReadOnly false
    // still drops it, because the filter makes its own check.
    const Case cases[] = {
        {true, true, {{"locked", faReadOnly}, {"open", 0}}},
        {false, true, {{"locked", 0}, {"open", 0}}},
        {false, false, {{"open", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Attribute << c.Allow);
        TFileSearch s;
        s.Path = dir.Path();
        s.AnyFile = false; // the attribute test decides
        s.ReadOnlyAttribute = c.Attribute;
        s.AllowReadOnly = c.Allow;
        std::map<std::string, int32_t> found;
        s.OnFileFound = [&](const TFileInformations& i) { found[i.Name] = i.Attr; };
        s.Search();
        EXPECT_EQ(found, c.Found);
    }
    // Clears the immutable flag so the temporary folder can be removed.
    MakeUnwritable(dir / "locked", false);
}

TEST(FileSearch, UnlistableFolderEndsTheSearch) {
    test::TempDir dir;
    test::WriteFile(dir / "top", "");
    test::WriteFile(dir / "one/f1", "");
    test::WriteFile(dir / "two/f2", "");
    TFileSearch s;
    s.Path = dir.Path();
    s.Recursive = true;
    s.AllowDirectory = false;
    int visits = 0;
    // The first sub-folder vanishes before it is listed; the other is then never visited.
    s.OnFolder = [&](const std::string& f) {
        // The first OnFolder call is the root, so the second is the first sub-folder, whichever of
        // one and two the listing gives first. It is moved to gone, which sits in the root that
        // was already listed.
        if (++visits == 2)
            fs::rename(f, dir / "gone");
    };
    bool result = true;
    // top was found while the root was listed, before the failure. The search then stops without
    // visiting the other folder and returns false.
    EXPECT_EQ(Found(s, &result), std::vector<std::string>{"top"});
    EXPECT_FALSE(result);
    EXPECT_EQ(visits, 2);

    TFileSearch missing;
    // A root that does not exist also makes Search return false, with nothing found.
    missing.Path = dir / "nothing/";
    EXPECT_EQ(Found(missing, &result), std::vector<std::string>{});
    EXPECT_FALSE(result);
}

// Holds what Scan gathers from one run: the items with their sizes, the progress reports and the
// entries left out.
struct ScanResult {
    std::map<std::string, int64_t> Items; // key -> size
    std::vector<Report> Reports;
    std::vector<TLeftOut> Skipped;
};

ScanResult Scan(const std::string& base, std::vector<std::string> excludes = {}) {
    auto map = NewItemMap<TFileItem>();
    test::Recorder rec;
    ScanResult r;
    {
        TScanDirThread t(base, "*", true, *map, rec.Event(), std::move(excludes), {},
                         TCodePage("utf-8"));
        t.WaitForCompletion();
        EXPECT_EQ(t.FailureMessage(), "");
        r.Skipped = t.Skipped;
    }
    map->ForEach([&](const std::string& key, const TFileItem& item) {
        EXPECT_EQ(item.FileName, key);
        // The scan records sizes only, so every checksum stays 0.
        EXPECT_EQ(item.Checksum, 0u);
        r.Items[key] = item.Size;
    });
    r.Reports = rec.Reports();
    return r;
}

TEST(ScanDirThread, KeysReportsAndOrder) {
    test::TempDir dir;
    test::WriteFile(dir / "a.txt", "aa");
    test::WriteFile(dir / ".hidden", "h");
    test::WriteFile(dir / "README", "r");
    test::WriteFile(dir / "Sub/b.txt", "bbb");
    test::WriteFile(dir / "Sub/deeper/c.txt", "cccc");
    ::chmod((dir / "README").c_str(), 0444);
    fs::create_directories(dir / "emptysub");

    const ScanResult r = Scan(dir.Path());
    const std::map<std::string, int64_t> expected = {
        {"a.txt", 2}, {".hidden", 1}, {"README", 1}, {"Sub\\b.txt", 3}, {"Sub\\deeper\\c.txt", 4}};
    EXPECT_EQ(r.Items, expected);
    EXPECT_TRUE(r.Skipped.empty());

    // One report per file, (full path, 0, size), level by level.
    ASSERT_EQ(r.Reports.size(), 5u);
    std::map<std::string, int64_t> reported;
    for (const auto& rep : r.Reports) {
        EXPECT_EQ(rep.Position, 0);
        reported[rep.FileName] = rep.Total;
    }
    EXPECT_EQ(reported.size(), 5u);
    EXPECT_EQ(reported[dir / "Sub/deeper/c.txt"], 4);
    // Order is level by level: the three top-level files come first in listing order, then Sub's
    // file, then the one in Sub/deeper.
    EXPECT_EQ(r.Reports[3].FileName, dir / "Sub/b.txt");
    EXPECT_EQ(r.Reports[4].FileName, dir / "Sub/deeper/c.txt");
}

TEST(ScanDirThread, EmptyAndMissingFoldersGiveNothing) {
    test::TempDir dir;
    // A missing base gives neither items nor a failure message, since Scan expects the message to
    // be empty.
    for (const std::string& base : {dir.Path(), dir / "missing/"}) {
        const ScanResult r = Scan(base);
        EXPECT_TRUE(r.Items.empty());
        EXPECT_TRUE(r.Reports.empty());
    }
}

TEST(ScanDirThread, LinksCaseCollisionsAndBackslashes) {
    test::TempDir dir;
    test::WriteFile(dir / "data/file.bin", "12345");
    test::WriteFile(dir / "Same.txt", "1");
    test::WriteFile(dir / "SAME.TXT", "22");
    test::WriteFile(dir.Path() + "odd\\name", "3"); // Path(): the backslash stays
    // data/loop points back at the root, so entering it would repeat the tree without end.
    fs::create_directory_symlink(dir.Path(), dir / "data/loop");
    fs::create_symlink(dir / "data/file.bin", dir / "link.bin");
    fs::create_symlink(dir / "nowhere", dir / "dangling");

    const ScanResult r = Scan(dir.Path());
    ASSERT_EQ(r.Items.size(), 3u);
    EXPECT_EQ(r.Items.at("data\\file.bin"), 5);
    EXPECT_EQ(r.Items.at("link.bin"), 5); // a link to a file is that file
    // Whichever the listing gave first is kept, with its own size.
    const bool upperKept = r.Items.count("SAME.TXT") == 1;
    EXPECT_EQ(r.Items.count("SAME.TXT") + r.Items.count("Same.txt"), 1u);
    EXPECT_EQ(upperKept ? r.Items.at("SAME.TXT") : r.Items.at("Same.txt"), upperKept ? 2 : 1);
    // There is one report per kept item.
    EXPECT_EQ(r.Reports.size(), 3u);

    // Four entries are left out: the name holding a backslash, the folder link, the dangling link
    // and the letter-case loser.
    ASSERT_EQ(r.Skipped.size(), 4u);
    std::map<std::string, std::string> skipped;
    for (const auto& s : r.Skipped)
        skipped[s.Path] = s.Reason;
    EXPECT_EQ(skipped.count(dir.Path() + "odd\\name"), 1u);
    // Links the scan does not follow are said, not silently dropped.
    EXPECT_EQ(skipped[dir / "data/loop"],
              "the folder is a symbolic link, which the search does not enter");
    EXPECT_EQ(skipped[dir / "dangling"],
              "the symbolic link cannot be followed: No such file or directory");
    const std::string loser = upperKept ? dir / "Same.txt" : dir / "SAME.TXT";
    // The reason names the letter case and the entry that was kept.
    EXPECT_NE(skipped[loser].find("letter case"), std::string::npos);
    EXPECT_NE(skipped[loser].find(upperKept ? "SAME.TXT" : "Same.txt"), std::string::npos);
}

TEST(ScanDirThread, ExcludesLeaveOutFilesAndFolders) {
    test::TempDir dir;
    test::WriteFile(dir / "keep.txt", "");
    test::WriteFile(dir / "drop.TMP", "");
    test::WriteFile(dir / ".git/config", "");
    test::WriteFile(dir / "sub/.git/HEAD", "");
    test::WriteFile(dir / "sub/keep.bin", "");
    // Links that are excluded are not reported as links the scan cannot follow.
    fs::create_symlink(dir / "nowhere", dir / "stale.tmp");
    fs::create_directory_symlink(dir / "sub", dir / "cache.tmp");
    // *.tmp matches drop.TMP whatever the case, and .git is left out at every depth.
    const ScanResult r = Scan(dir.Path(), {"*.tmp", ".git"});
    EXPECT_EQ(r.Items, (std::map<std::string, int64_t>{{"keep.txt", 0}, {"sub\\keep.bin", 0}}));
    EXPECT_TRUE(r.Skipped.empty());
}

} // namespace
} // namespace korvane
