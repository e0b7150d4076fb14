// What the scan and the per-file build leave out, and why.
#include "WorkerTestUtil.h"

#include "model/EntryName.h"
#include "model/FileItem.h"
#include "model/hashtable.h"
#include "workers/BuildArchive.h"
#include "workers/ScanDirThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Keys are sorted for comparison, and Skipped is keyed by full path.
struct Scanned {
    std::vector<std::string> Keys;              // sorted
    std::map<std::string, std::string> Skipped; // path -> reason
};

Scanned ScanOf(const std::string& base, const std::string& project = {},
               const std::string& codePage = "utf-8") {
    auto map = NewItemMap<TFileItem>();
    Scanned s;
    {
        // There is no event and there are no exclusion masks; project is the folder the scan must
        // keep out of the input.
        TScanDirThread t(base, "*", true, *map, {}, {}, project, TCodePage(codePage));
        t.WaitForCompletion();
        EXPECT_EQ(t.FailureMessage(), "");
        for (const auto& skip : t.Skipped)
            s.Skipped[skip.Path] = skip.Reason;
    }
    map->ForEach([&](const std::string& key, const TFileItem&) { s.Keys.push_back(key); });
    std::sort(s.Keys.begin(), s.Keys.end());
    return s;
}

TEST(ScanRules, NamesTheClientCannotHaveAreLeftOutWithTheReason) {
    test::TempDir dir;
    struct Case {
        std::string Name; // on disk, '/' between levels
        std::string Reason;
    };
    // Each part is short enough alone; it is the 150 + 1 + 110 = 261 characters of the relative
    // name together that are too long.
    const std::string tooLong = std::string(150, 'd') + "/" + std::string(110, 'f');
    // Left out with the same reason are control characters, characters Windows reserves, a
    // trailing dot or space, and reserved device names, whether with an extension, as a file in a
    // sub-folder or as a folder name. The backslash name has a reason of its own, and the accented
    // name is the one kept.
    const Case cases[] = {
        {"tab\tname", NameNotForWindows}, {"cr\rname", NameNotForWindows},
        {"lf\nname", NameNotForWindows},  {"a<b", NameNotForWindows},
        {"q?", NameNotForWindows},        {"star*", NameNotForWindows},
        {"colon:x", NameNotForWindows},   {"pipe|x", NameNotForWindows},
        {"quote\"x", NameNotForWindows},  {"dot.", NameNotForWindows},
        {"space ", NameNotForWindows},    {"CON.txt", NameNotForWindows},
        {"sub/lpt1", NameNotForWindows},  {"aux.dir/x", NameNotForWindows},
        {tooLong, NameNotForWindows},     {"back\\slash", ""}, // its own reason below
        {"ok \xC3\xA9.dat", ""},
    };
    for (const auto& c : cases) // Path(): a backslash in a name stays one
        test::WriteFile(dir.Path() + c.Name, "x");
    const Scanned s = ScanOf(dir.Path());
    EXPECT_EQ(s.Keys, (std::vector<std::string>{"ok \xC3\xA9.dat"}));
    for (const auto& c : cases) {
        if (c.Reason.empty())
            continue;
        // The entry is reported at the file's full path, even where the offending part is a
        // folder, as with aux.dir/x.
        const auto it = s.Skipped.find(dir.Path() + c.Name);
        ASSERT_NE(it, s.Skipped.end()) << c.Name;
        EXPECT_EQ(it->second, c.Reason) << c.Name;
    }
    // Every case but the kept one is left out exactly once, the backslash name included.
    EXPECT_EQ(s.Skipped.size(), std::size(cases) - 1);
}

TEST(ScanRules, CodePageLeavesOutWhatItCannotHold) {
    test::TempDir dir;
    test::WriteFile(dir / "caf\xC3\xA9", "x");
    test::WriteFile(dir / "\xD0\x96", "x");
    test::WriteFile(dir / "bad\xFF", "x");
    const struct {
        std::string CodePage;
        std::vector<std::string> Keys;
    } cases[] = {
        {"windows-1252", {"caf\xC3\xA9"}},
        {"windows-1251", {"\xD0\x96"}},
        {"utf-8", {"bad\xFF", "caf\xC3\xA9", "\xD0\x96"}},
    };
    for (const auto& c : cases) {
        const Scanned s = ScanOf(dir.Path(), {}, c.CodePage);
        EXPECT_EQ(s.Keys, c.Keys) << c.CodePage;
        // Every name is either a key or left out.
        EXPECT_EQ(s.Keys.size() + s.Skipped.size(), 3u) << c.CodePage;
        for (const auto& [path, reason] : s.Skipped)
            EXPECT_EQ(reason, "the name cannot be written in the code page " + c.CodePage);
    }
}

TEST(ScanRules, ProjectInsideTheInputIsNotInput) {
    test::TempDir dir;
    test::WriteFile(dir / "a.dat", "a");
    test::WriteFile(dir / "out/patchlist.xml", "<list/>");
    test::WriteFile(dir / "out/a.dat.lzma", "archive");
    fs::create_directory_symlink(dir / "out", dir / "alias");
    // Inside, spelt either way: left out with everything in it, without a word.
    for (const std::string& project : {dir / "out/", dir / "alias/"}) {
        const Scanned s = ScanOf(dir.Path(), project);
        EXPECT_EQ(s.Keys, std::vector<std::string>{"a.dat"}) << project;
        EXPECT_EQ(s.Skipped.count(dir / "out/"), 0u);
    }
    // The same folder: nothing is input, and that is said.
    const Scanned same = ScanOf(dir / "out/", dir / "alias/");
    EXPECT_TRUE(same.Keys.empty());
    EXPECT_EQ(same.Skipped.at(dir / "out/"), "the input folder is the project folder");
}

TEST(ScanRules, PathsTheScanCannotFollowAreReported) {
    test::TempDir dir;
    test::WriteFile(dir / "a/x", "1");
    test::WriteFile(dir / "b/y", "1");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    fs::create_directory_symlink(dir / "b", dir / "folderlink");
    // Deeper than PATH_MAX allows a path to be named: made level by level through handles.
    const std::string level(200, 'l');
    int fd = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    // Each level adds 200 characters and a '/'. With PATH_MAX at 4096 on Linux, the loop stops
    // past 4396, about 22 levels below a short base. Each openat is relative to the level above,
    // whose handle is then closed.
    for (size_t length = dir.Path().size(); length < PATH_MAX + 300; length += level.size() + 1) {
        ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
        const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ASSERT_EQ(::close(::openat(fd, "bottom", O_WRONLY | O_CREAT, 0644)), 0);
    ::close(fd);
    // Its destructor removes the deep tree with rm -rf when the test returns, whichever EXPECT
    // below fails.
    struct RemoveDeep {
        std::string Path;
        ~RemoveDeep() { std::system(("rm -rf '" + Path + "'").c_str()); }
    } removeDeep{dir / level};

    const Scanned s = ScanOf(dir.Path());
    // Only the files in a and b become keys; b/y is not reached a second time through folderlink.
    EXPECT_EQ(s.Keys, (std::vector<std::string>{"a\\x", "b\\y"}));
    EXPECT_EQ(s.Skipped.at(dir / "dangling").rfind("the symbolic link cannot be followed", 0), 0u);
    EXPECT_EQ(s.Skipped.at(dir / "folderlink"),
              "the folder is a symbolic link, which the search does not enter");
    // The long folders hold only names the client could not use: they are reported at the
    // first level too long to be a Windows name, or where the path cannot be opened.
    bool deepReported = false;
    for (const auto& [path, reason] : s.Skipped)
        deepReported = deepReported || path.rfind(dir / level, 0) == 0;
    EXPECT_TRUE(deepReported);
}

TEST(ScanRules, FolderThatVanishesDoesNotEndTheScan) {
    test::TempDir dir;
    test::WriteFile(dir / "a/x", "1");
    test::WriteFile(dir / "a/deep/z", "1");
    test::WriteFile(dir / "b/y", "1");
    auto map = NewItemMap<TFileItem>();
    std::string first;
    std::vector<TLeftOut> skipped;
    {
        TScanDirThread t(
            dir.Path(), "*", true, *map,
            [&](const std::string& path, int64_t, int64_t) {
                if (first.empty()) {
                    first = path;
                    fs::rename(dir / (path == dir / "a/x" ? "b" : "a"), dir / "gone");
                }
                return true;
            },
            {}, {}, TCodePage("utf-8"));
        t.WaitForCompletion();
        skipped = t.Skipped;
    }
    // A folder that vanished is not reported as left out.
    EXPECT_TRUE(skipped.empty());
    // Level by level, a/x comes before a/deep/z. So if a comes first, both of a's files are kept,
    // giving 2; if b comes first, only b\y is kept, giving 1.
    EXPECT_EQ(map->Count(), first == dir / "a/x" ? 2 : 1); // a\x and a\deep\z, or b\y
}

TEST(ScanRules, UnreadableFolderAndFileAreReported) {
    // Root reads regardless of mode, so the permission checks would find nothing to report.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads everything; the command-line tests cover this as nobody";
    test::TempDir dir;
    test::WriteFile(dir / "a/x", "1");
    test::WriteFile(dir / "locked/y", "1");
    test::WriteFile(dir / "secret", "1");
    ::chmod((dir / "locked").c_str(), 0);
    ::chmod((dir / "secret").c_str(), 0);
    const Scanned s = ScanOf(dir.Path());
    ::chmod((dir / "locked").c_str(), 0755);
    EXPECT_EQ(s.Keys, std::vector<std::string>{"a\\x"});
    // A folder is reported with a trailing '/', and the reason ends with the system's error text.
    EXPECT_EQ(s.Skipped.at(dir / "locked/"), "the folder cannot be read: Permission denied");
    EXPECT_EQ(s.Skipped.at(dir / "secret"), "the file cannot be read: Permission denied");
}

TEST(BuildRules, AFileThatChangesWhileBuiltKeepsNoEntry) {
    test::TempDir in, out, stage;
    test::WriteFile(out / "f.lzma", "previous");
    struct Case {
        const char* Name;
        void (*Change)(const std::string& path);
    };
    // There are three changes: larger, smaller, or the same size with only the modification time
    // changed, the access time left alone by UTIME_OMIT.
    const Case cases[] = {
        {"grows", [](const std::string& p) { test::WriteFile(p, test::SampleBytes(90000, 2)); }},
        {"shrinks", [](const std::string& p) { ::truncate(p.c_str(), 100); }},
        {"same size, new time",
         [](const std::string& p) {
             struct timespec times[2] = {{0, UTIME_OMIT}, {978307200, 0}};
             ::utimensat(AT_FDCWD, p.c_str(), times, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case rewrites the source at 60000 bytes, so the item's Size matches before the
        // change.
        test::WriteFile(in / "f", test::SampleBytes(60000));
        TFileItem f;
        f.FileName = "f";
        f.Size = 60000;
        TBuildHooks hooks;
        // Between the checksum and the compression, or during it.
        hooks.OnStep = [&](TBuildStep step, const std::string&) {
            // The change is made when the compression step begins, after the checksum.
            if (step == TBuildStep::Compression)
                c.Change(in / "f");
        };
        const TBuildResult r = BuildArchive(in.Path(), out.Path(), f, 2, stage / "s", hooks);
        EXPECT_EQ(r.State, TBuildResult::Status::Failed);
        EXPECT_EQ(r.Failure, ChangedWhileRead);
        // The archive already in the output stays as it was.
        EXPECT_EQ(test::ReadFile(out / "f.lzma"), "previous");
        EXPECT_FALSE(fs::exists(stage / "s")); // nothing left to commit
    }
}

TEST(BuildRules, NothingIsWrittenThroughALinkedProjectFolder) {
    test::TempDir in, out, outside, stage;
    test::WriteFile(in / "sub/f", "data");
    test::WriteFile(outside / "f.lzma", "canary");
    // out/sub links to a folder outside the output, where the canary archive is.
    fs::create_directory_symlink(outside.Path(), out / "sub");
    TFileItem f;
    f.FileName = "sub\\f";
    f.Size = 4;
    const TBuildResult r = BuildArchive(in.Path(), out.Path(), f, 2, stage / "s", {});
    EXPECT_EQ(r.State, TBuildResult::Status::Failed);
    EXPECT_EQ(r.Failure, "the folder \"sub\" is a symbolic link");
    EXPECT_EQ(test::ReadFile(outside / "f.lzma"), "canary");
    // outside still holds only the canary, so nothing staged or partial was written through the
    // link.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.Path()), fs::directory_iterator()), 1);
}

} // namespace
} // namespace korvane
