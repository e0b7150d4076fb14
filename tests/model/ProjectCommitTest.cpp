/*
 * Drives a project commit through its life in a temporary folder. Under an exclusive TProjectLock,
 * archives are either staged or built at their final place, deletions are queued, and Commit
 * writes the patch list and applies everything. A failure, a cancel or a dropped commit must leave
 * the folder as it was. A run that stops right after writing its journal is finished by the next
 * lock on the folder, even a shared one. RecoverProject clears the leftovers of interrupted runs,
 * and the last tests cover lock exclusion, MergeEntries and ArchivesLeftBehind.
 */
#include "model/ProjectCommit.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/MergeEntries.h"
#include "model/PatchList.h"

#include "common/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvane;

namespace {

namespace fs = std::filesystem;

class ProjectCommitTest : public ::testing::Test {
protected:
    // Every file below the folder, relative, with '/'.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(Folder))
            if (!e.is_directory())
                names.insert(e.path().string().substr(Folder.size()));
        return names;
    }
    // The entry is keyed by its backslash name and its archive is that name plus .lzma. Size 1 and
    // the given checksum make entries that differ only in crc produce different indexes.
    static void Put(tStringHash<TPatchItem>& map, const std::string& name, uint32_t crc) {
        TFileItem original;
        original.FileName = name;
        original.Size = 1;
        auto* item = new TPatchItem(original);
        item->FileName = name + ".lzma";
        item->Checksum = crc;
        map.Put(name, item);
    }
    // Stages bytes as the archive of name.
    static void Stage(TProjectCommit& commit, const std::string& name, const std::string& bytes) {
        // The commit hands out a fresh staging path, and AddArchive then takes the file there as
        // the content of name.lzma.
        const std::string path = commit.NewStagingPath();
        test::WriteFile(path, bytes);
        commit.AddArchive(path, name + ".lzma");
    }

    // Builds bytes as the archive of name where the commit says (in place, if it placed it).
    static void Build(TProjectCommit& commit, const std::string& name, const std::string& bytes) {
        const std::string path = commit.PathFor(name + ".lzma");
        // The final path may lie in folders that do not exist yet (placed/deep), so they are
        // created first.
        fs::create_directories(fs::path(path).parent_path());
        test::WriteFile(path, bytes);
        commit.AddArchive(path, name + ".lzma");
    }

    test::TempDir FDir; // gives write access back before removing
    // Declared after FDir so that the temporary folder exists before its path is copied, because
    // members initialise in declaration order.
    const std::string Folder = FDir.Path();
};

// Before the commit: one archive in a subfolder to delete and one to keep. After it: the kept one,
// one in new nested folders and one with a long name. The backslash names of the map become '/'
// paths on disk, as the expected set shows.
TEST_F(ProjectCommitTest, CommitMovesWritesAndDeletes) {
    auto before = NewItemMap<TPatchItem>();
    Put(*before, "old\\gone.dat", 1);
    Put(*before, "kept.dat", 2);
    SavePatchList(Folder, *before, TCodePage("utf-8"));
    test::WriteFile(Folder + "old/gone.dat.lzma", "gone");
    test::WriteFile(Folder + "kept.dat.lzma", "kept");

    // A 250-byte name: legal for the archive, so it must stage and commit too.
    const std::string longName = std::string(245, 'n');
    auto after = NewItemMap<TPatchItem>();
    Put(*after, "kept.dat", 2);
    Put(*after, "new\\deep\\a.dat", 3);
    Put(*after, longName, 4);
    {
        // The block ends, and so the commit and the lock are gone, before the folder is checked.
        const TProjectLock lock(Folder, TLockMode::Exclusive, false);
        TProjectCommit commit(lock, TCodePage("utf-8"));
        Stage(commit, "new\\deep\\a.dat", "archive a");
        Stage(commit, longName, "long");
        commit.DeleteArchive("old\\gone.dat.lzma");
        commit.DeleteArchive(longName + ".lzma"); // also moved there: kept
        ASSERT_TRUE(commit.Commit(*after));
    }
    EXPECT_EQ(Files(), (std::set<std::string>{"patchlist.xml", "kept.dat.lzma",
                                              "new/deep/a.dat.lzma", longName + ".lzma"}));
    EXPECT_EQ(test::ReadFile(Folder + "new/deep/a.dat.lzma"), "archive a");
    EXPECT_EQ(test::ReadFile(Folder + longName + ".lzma"), "long");
    EXPECT_FALSE(fs::exists(Folder + "old")); // emptied folders go
    EXPECT_EQ(test::ReadFile(Folder + "patchlist.xml"),
              FormatPatchList(*after, TCodePage("utf-8")));
}

// Every case starts from the same one-entry project and places two archives: one replacing a.dat,
// and one in folders that do not exist yet. Each case then breaks the run in its own way.
// Afterwards the index, the old archive and the set of files must be exactly those of the start.
TEST_F(ProjectCommitTest, AbandonedOrFailedChangesLeaveNothing) {
    auto before = NewItemMap<TPatchItem>();
    Put(*before, "a.dat", 1);
    SavePatchList(Folder, *before, TCodePage("utf-8"));
    test::WriteFile(Folder + "a.dat.lzma", "old a");
    const std::string index = test::ReadFile(Folder + "patchlist.xml");
    auto after = NewItemMap<TPatchItem>();
    Put(*after, "a.dat", 9);
    Put(*after, "placed\\deep\\n.dat", 10);

    struct Case {
        const char* Name;
        std::function<void(TProjectCommit&)> Prepare;
        // The first case throws an int from Prepare, so the commit is destroyed without Commit
        // ever being called, and its Error is never compared.
        std::string Error; // empty: Commit returns false
    };
    const Case cases[] = {
        {"dropped before commit", [](TProjectCommit&) { throw 1; }, "-"},
        {"cancelled", [](TProjectCommit& c) { c.Cancelled = [] { return true; }; }, ""},
        {"index is a folder",
         [&](TProjectCommit&) {
             // The real index is moved aside and a non-empty folder put in its place so that
             // writing the index fails; the cleanup after each case puts it back.
             fs::rename(Folder + "patchlist.xml", Folder + "saved.xml");
             fs::create_directories(Folder + "patchlist.xml/x");
         },
         "Cannot create file \"" + Folder + "patchlist.xml\". Is a directory"},
        {"write-protected index",
         [&](TProjectCommit&) { fs::permissions(Folder + "patchlist.xml", fs::perms::owner_read); },
         "Cannot create file \"" + Folder + "patchlist.xml\". Permission denied"},
        {"archive where a folder is",
         [&](TProjectCommit& c) { Stage(c, "x\\y", "y"), test::WriteFile(Folder + "x", "file"); },
         "Cannot create file \"" + Folder + "x/y.lzma\". Not a directory"},
        // d is listed when the first archive goes there; the folder made in it afterwards
        // for the second must still stop the third.
        {"archive where this change makes a folder",
         [&](TProjectCommit& c) {
             Stage(c, "d\\a", "a"), Stage(c, "d\\x.lzma\\f", "f"), Stage(c, "d\\x", "x");
         },
         "Cannot create file \"" + Folder + "d/x.lzma\". Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            const TProjectLock lock(Folder, TLockMode::Exclusive, false);
            TProjectCommit commit(lock, TCodePage("utf-8"));
            // placed\deep\n.dat.lzma does not exist yet, so it is built at its final place. When
            // the commit does not go through, it must be removed together with its new folders.
            commit.PlaceNew({"a.dat.lzma", "placed\\deep\\n.dat.lzma"});
            Build(commit, "a.dat", "new a"); // staged: its archive is there
            Build(commit, "placed\\deep\\n.dat", "n");
            c.Prepare(commit);
            // Commit either returns false, which only the cancelled case expects (its Error is
            // empty), or throws an Exception whose text must equal Error.
            try {
                EXPECT_FALSE(commit.Commit(*after));
                EXPECT_EQ(c.Error, "");
            } catch (const Exception& e) {
                EXPECT_EQ(e.what(), c.Error);
            }
        } catch (int) {
        }
        // The case's own damage is undone before comparing, so only what the commit itself left is
        // judged.
        if (fs::is_directory(Folder + "patchlist.xml")) {
            fs::remove_all(Folder + "patchlist.xml");
            fs::rename(Folder + "saved.xml", Folder + "patchlist.xml");
        }
        fs::remove(Folder + "x");
        // Write access is restored for the next case and for TempDir's removal, because the
        // write-protected case took it away.
        fs::permissions(Folder + "patchlist.xml", fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(test::ReadFile(Folder + "patchlist.xml"), index);
        EXPECT_EQ(test::ReadFile(Folder + "a.dat.lzma"), "old a");
        EXPECT_EQ(Files(), (std::set<std::string>{"patchlist.xml", "a.dat.lzma"}));
        EXPECT_FALSE(fs::exists(Folder + "placed"));
    }
}

// A run stopped right after its journal is completed by the next lock on the project,
// as many times as that is stopped too.
TEST_F(ProjectCommitTest, TheNextRunCompletesAJournal) {
    auto before = NewItemMap<TPatchItem>();
    Put(*before, "a.dat", 1);
    Put(*before, "gone\\b.dat", 2);
    SavePatchList(Folder, *before, TCodePage("utf-8"));
    test::WriteFile(Folder + "a.dat.lzma", "old a");
    test::WriteFile(Folder + "gone/b.dat.lzma", "b");
    auto after = NewItemMap<TPatchItem>();
    Put(*after, "a.dat", 9);
    Put(*after, "c\\c.dat", 8);

    // The commit runs in a child process so that AfterJournal can end it with _exit right after
    // the journal is written, as a killed run would end, without ending the test.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const TProjectLock lock(Folder, TLockMode::Exclusive, false);
        TProjectCommit commit(lock, TCodePage("utf-8"));
        Stage(commit, "a.dat", "new a");
        Stage(commit, "c\\c.dat", "c");
        commit.DeleteArchive("gone\\b.dat.lzma");
        commit.AfterJournal = [] { _exit(0); };
        commit.Commit(*after);
        // Reached only if Commit returned without calling AfterJournal, and the exit status 1
        // makes the assertion below fail.
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(Folder + JournalName));
    EXPECT_EQ(test::ReadFile(Folder + "a.dat.lzma"), "old a"); // nothing applied yet

    // Half applied before another stop: one archive moved.
    for (const auto& e : fs::directory_iterator(Folder))
        if (e.path().filename().string().rfind(StagingPrefix, 0) == 0)
            fs::rename(e.path() / "0", Folder + "a.dat.lzma");

    { const TProjectLock reader(Folder, TLockMode::Shared, false); }
    // Only taking the shared lock happened in between, yet the journal was replayed. The
    // a.dat.lzma already moved by hand is accepted, c was placed, gone/b went along with its
    // folder, and the journal and staging folder are gone.
    EXPECT_EQ(Files(), (std::set<std::string>{"patchlist.xml", "a.dat.lzma", "c/c.dat.lzma"}));
    EXPECT_EQ(test::ReadFile(Folder + "a.dat.lzma"), "new a");
    EXPECT_EQ(test::ReadFile(Folder + "c/c.dat.lzma"), "c");
    EXPECT_EQ(test::ReadFile(Folder + "patchlist.xml"),
              FormatPatchList(*after, TCodePage("utf-8")));
}

// Leaves the traces of interrupted runs: a staging folder under StagingPrefix, a temporary index
// named patchlist.xml.*.tmp, and a journal holding only its header. RecoverProject removes these
// but keeps the index and unrelated .tmp files. It returns true when it found work, and false on
// the second call when nothing is left.
TEST_F(ProjectCommitTest, StaleStagingAndIncompleteJournalsGo) {
    test::WriteFile(Folder + std::string(StagingPrefix) + "0123456789abcdef/0", "staged");
    test::WriteFile(Folder + "patchlist.xml.0badcafe.tmp", "temporary index");
    test::WriteFile(Folder + JournalName, "KORVANE-JOURNAL-1"); // cut short: never renamed whole
    test::WriteFile(Folder + "patchlist.xml", "index");
    test::WriteFile(Folder + "other.tmp", "not ours");
    EXPECT_TRUE(RecoverProject(Folder));
    EXPECT_EQ(Files(), (std::set<std::string>{"patchlist.xml", "other.tmp"}));
    EXPECT_EQ(test::ReadFile(Folder + "patchlist.xml"), "index");
    EXPECT_FALSE(RecoverProject(Folder));
}

// Any number of shared locks can be held together, but an exclusive one beside them throws
// EProjectInUse with the text in busy. A commit refuses to start from a shared lock.
TEST_F(ProjectCommitTest, OneWriterManyReaders) {
    const std::string busy = "the project \"" + Folder + "\" is in use by another run";
    {
        const TProjectLock reader(Folder, TLockMode::Shared, false);
        const TProjectLock other(Folder, TLockMode::Shared, false);
        try {
            TProjectLock writer(Folder, TLockMode::Exclusive, false);
            ADD_FAILURE() << "a writer got in beside readers";
        } catch (const EProjectInUse& e) {
            EXPECT_EQ(e.what(), busy);
        }
        EXPECT_THROW((TProjectCommit{reader, TCodePage("utf-8")}), Exception);
    }
    const TProjectLock writer(Folder, TLockMode::Exclusive, false);
    EXPECT_THROW(TProjectLock(Folder, TLockMode::Shared, false), EProjectInUse);
    EXPECT_EQ(Files(), std::set<std::string>{}); // the lock adds no file
}

// Keys compare without letter case: DATA.BIN replaces Data.bin, so Data.bin.lzma is the one
// archive returned as no longer used. same.txt replaces itself and names nothing. The added map
// ends empty and the project holds four entries.
TEST(MergeEntries, ReplacesByKeyAndNamesTheArchivesLeftBehind) {
    const test::TempDir dir;
    const std::string folder = dir.Path();
    auto put = [](tStringHash<TPatchItem>& map, const std::string& name) {
        TFileItem original;
        original.FileName = name;
        auto* item = new TPatchItem(original);
        item->FileName = name + ".lzma";
        map.Put(name, item);
    };
    auto project = NewItemMap<TPatchItem>();
    put(*project, "Data.bin");
    put(*project, "same.txt");
    put(*project, "gone.txt");
    auto added = NewItemMap<TPatchItem>();
    put(*added, "DATA.BIN"); // other letter case, another file here
    put(*added, "same.txt");
    put(*added, "new.txt");
    // The copy keeps the project as it was before the merge, for ArchivesLeftBehind below.
    const auto copy = CopyProject(*project);
    EXPECT_EQ(MergeEntries(*project, *added, folder), std::vector<std::string>{"Data.bin.lzma"});
    EXPECT_EQ(added->Count(), 0);
    EXPECT_EQ(project->Count(), 4);
    EXPECT_EQ(project->Get("data.bin")->FileName, "DATA.BIN.lzma");

    // A project that replaces another as a whole leaves the archives it does not list.
    auto replacing = NewItemMap<TPatchItem>();
    put(*replacing, "DATA.BIN");
    put(*replacing, "same.txt");
    auto left = ArchivesLeftBehind(*copy, *replacing, folder);
    // Sorted because only which names come back is checked, not their order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Data.bin.lzma", "gone.txt.lzma"}));
    // replacing was never merged into another map, so its items are freed here.
    replacing->FreeAll();
}

} // namespace
