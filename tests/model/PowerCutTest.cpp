// A change of a project replayed up to every step, with the steps a power cut may lose
// dropped: a name is durable only once its folder is flushed (or the file system synced), a
// file's bytes only once the file is flushed; a rename is atomic. After the next lock the
// project must be the one before or the one after the change, with no file no entry lists.
#include "model/FileUtils.h"
#include "model/FsTrace.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"

#include "common/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

using namespace korvane;

namespace {

namespace fs = std::filesystem;

struct TTree {
    std::map<std::string, std::string> Files; // relative, '/'
    std::set<std::string> Folders;
    bool operator==(const TTree&) const = default;
};

TTree Snapshot(const std::string& folder) {
    TTree tree;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = e.path().string().substr(folder.size());
        if (e.is_directory())
            tree.Folders.insert(name);
        else
            tree.Files[name] = test::ReadFile(e.path().string());
    }
    return tree;
}

std::string Describe(const TTree& tree) {
    std::string out;
    for (const auto& f : tree.Folders)
        out += " " + f + "/";
    for (const auto& [name, bytes] : tree.Files)
        out += " " + name +
               (name.find("patchlist") == 0 ? ":" + std::to_string(bytes.size()) : "=" + bytes);
    return out;
}

std::string Native(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::string Parent(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

struct TStep {
    TFsStep Step;
    std::string Path, To, Bytes; // relative to the project, "" for the project folder
};

// The steps of one change, recorded through the core's trace and by the test's own "build".
std::string Describe(const std::vector<TStep>& steps) {
    static const char* names[] = {"mkdir", "create", "rename",    "unlink",
                                  "rmdir", "fsync",  "fsync-dir", "syncfs"};
    std::string out;
    for (size_t i = 0; i < steps.size(); ++i)
        out += "\n  " + std::to_string(i) + " " + names[static_cast<int>(steps[i].Step)] + " " +
               steps[i].Path + (steps[i].To.empty() ? "" : " -> " + steps[i].To);
    return out;
}

class TRecording {
public:
    explicit TRecording(std::string folder) : FFolder(std::move(folder)) {
        SetFsTrace([this](const TFsChange& c) {
            Steps.push_back({c.Step, Relative(c.Path), Relative(c.To), std::string(c.Bytes)});
        });
    }
    ~TRecording() { SetFsTrace({}); }

    // What a build does before the commit: folders for the archive, then the staged file.
    void Build(TProjectCommit& commit, const std::string& archive, const std::string& bytes) {
        std::string dir = Parent(Native(archive));
        std::vector<std::string> made;
        for (; !dir.empty() && !fs::exists(FFolder + dir); dir = Parent(dir))
            made.push_back(dir);
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            fs::create_directory(FFolder + *it);
            Steps.push_back({TFsStep::MakeFolder, *it, {}, {}});
        }
        const std::string staged = commit.PathFor(archive);
        test::WriteFile(staged, bytes);
        Steps.push_back({TFsStep::CreateFile, Relative(staged), {}, bytes});
        commit.AddArchive(staged, archive);
    }
    // A build that fails after writing part of its archive, which it then removes.
    void Fail(TProjectCommit& commit, const std::string& archive) {
        const std::string path = commit.PathFor(archive);
        test::WriteFile(path, "part");
        Steps.push_back({TFsStep::CreateFile, Relative(path), {}, "part"});
        fs::remove(path);
        Steps.push_back({TFsStep::Remove, Relative(path), {}, {}});
    }

    std::vector<TStep> Steps;
    const std::string& Folder() const { return FFolder; }

private:
    std::string Relative(const std::string& path) const {
        if (path.size() + 1 == FFolder.size() && FFolder.compare(0, path.size(), path) == 0)
            return {};
        return path.rfind(FFolder, 0) == 0 ? path.substr(FFolder.size()) : path;
    }
    std::string FFolder;
};

// Which steps of a prefix are durable, and which files' bytes.
struct TDurability {
    std::vector<bool> Entry;              // per step: its name change survives a power cut
    std::set<size_t> Data;                // creating steps whose bytes survive
    std::map<size_t, size_t> RenamedFile; // rename step -> the creating step of its file
};

bool ChangesNames(TFsStep s) {
    return s != TFsStep::FlushFile && s != TFsStep::FlushFolder && s != TFsStep::FlushAll;
}

TDurability Durable(const std::vector<TStep>& steps, size_t count) {
    TDurability d;
    d.Entry.assign(count, false);
    std::map<std::string, size_t> files; // name -> creating step, as the process saw it
    for (size_t i = 0; i < count; ++i) {
        const TStep& s = steps[i];
        switch (s.Step) {
        case TFsStep::CreateFile:
            files[s.Path] = i;
            break;
        case TFsStep::Rename:
            if (files.count(s.Path)) {
                d.RenamedFile[i] = files[s.Path];
                files[s.To] = files[s.Path];
                files.erase(s.Path);
            }
            break;
        case TFsStep::Remove:
            files.erase(s.Path);
            break;
        case TFsStep::FlushFile:
            if (files.count(s.Path))
                d.Data.insert(files[s.Path]);
            break;
        case TFsStep::FlushAll:
            for (size_t j = 0; j < i; ++j) {
                d.Entry[j] = true;
                if (steps[j].Step == TFsStep::CreateFile)
                    d.Data.insert(j);
            }
            break;
        case TFsStep::FlushFolder:
            for (size_t j = 0; j < i; ++j)
                if (ChangesNames(steps[j].Step) &&
                    Parent(steps[j].Step == TFsStep::Rename ? steps[j].To : steps[j].Path) ==
                        s.Path)
                    d.Entry[j] = true;
            break;
        default:
            break;
        }
    }
    return d;
}

// The project as a power cut after count steps may leave it: the before state, then the
// steps that were kept.
void Materialise(const std::string& before, const std::string& folder,
                 const std::vector<TStep>& steps, size_t count, const TDurability& d,
                 const std::set<size_t>& lostEntries, const std::set<size_t>& lostData) {
    fs::copy(before, folder, fs::copy_options::recursive);
    auto bytesOf = [&](size_t created) {
        return lostData.count(created) ? std::string() : steps[created].Bytes;
    };
    auto folderThere = [&](const std::string& relative) {
        return relative.empty() || fs::is_directory(folder + relative);
    };
    for (size_t i = 0; i < count; ++i) {
        const TStep& s = steps[i];
        if (lostEntries.count(i))
            continue;
        switch (s.Step) {
        case TFsStep::MakeFolder:
            if (folderThere(Parent(s.Path)))
                fs::create_directory(folder + s.Path);
            break;
        case TFsStep::CreateFile:
            if (folderThere(Parent(s.Path)))
                test::WriteFile(folder + s.Path, bytesOf(i));
            break;
        case TFsStep::Rename: {
            std::string bytes = d.RenamedFile.count(i)        ? bytesOf(d.RenamedFile.at(i))
                                : fs::exists(folder + s.Path) ? test::ReadFile(folder + s.Path)
                                                              : std::string();
            fs::remove(folder + s.Path);
            if (folderThere(Parent(s.To))) // else the file is unreachable: lost
                test::WriteFile(folder + s.To, bytes);
            break;
        }
        case TFsStep::Remove:
            fs::remove_all(folder + s.Path);
            break;
        case TFsStep::RemoveFolder:
            fs::remove_all(folder + s.Path);
            break; // what it held is lost
        default:
            break;
        }
    }
}

class PowerCutTest : public ::testing::Test {
protected:
    // Thousands of small projects are made and flushed: in memory where the machine has it.
    static void SetUpTestSuite() {
        if (const char* old = std::getenv("TMPDIR"))
            SavedTmp = old;
        if (fs::is_directory("/dev/shm"))
            ::setenv("TMPDIR", "/dev/shm", 1);
    }
    static void TearDownTestSuite() {
        if (SavedTmp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", SavedTmp.c_str(), 1);
    }
    static inline std::string SavedTmp;

    static void Put(tStringHash<TPatchItem>& map, const std::string& name, uint32_t crc) {
        TFileItem original;
        original.FileName = name;
        original.Size = crc;
        auto* item = new TPatchItem(original);
        item->FileName = name + ".lzma";
        item->Checksum = crc;
        map.Put(name, item);
    }
    // A project with these entries, each archive holding its name.
    void MakeProject(const std::vector<std::string>& names) {
        auto map = NewItemMap<TPatchItem>();
        uint32_t crc = 1;
        for (const auto& name : names) {
            Put(*map, name, crc++);
            test::WriteFile(FBefore / (name + ".lzma"), "old " + name);
        }
        SavePatchList(FBefore.Path(), *map, TCodePage("utf-8"));
    }

    // The entries after a.dat changes and old\more.dat and NewTop\sub\deep\n.dat come,
    // in the project of a.dat and old\kept.dat.
    static ItemMapPtr<TPatchItem> AddedToTheProject() {
        auto after = NewItemMap<TPatchItem>();
        Put(*after, "a.dat", 11);
        Put(*after, "old\\kept.dat", 2);
        Put(*after, "old\\more.dat", 12);
        Put(*after, "NewTop\\sub\\deep\\n.dat", 13);
        return after;
    }

    // Runs change on a copy of the before state, recording its steps and the state after.
    void Record(const std::function<void(TRecording&, TProjectCommit&)>& change,
                const tStringHash<TPatchItem>& after) {
        FBeforeTree = Snapshot(FBefore.Path());
        fs::copy(FBefore.Path(), FRun.Path(), fs::copy_options::recursive);
        const TProjectLock lock(FRun.Path(), TLockMode::Exclusive, false);
        TRecording recording(FRun.Path());
        {
            TProjectCommit commit(lock, TCodePage("utf-8"));
            change(recording, commit);
            ASSERT_TRUE(commit.Commit(after));
        }
        FSteps = recording.Steps;
        FAfterTree = Snapshot(FRun.Path());
        ASSERT_NE(FAfterTree, FBeforeTree);
    }

    // The state count steps leave (with the given losses) in a fresh folder.
    std::string Cut(test::TempDir& dir, size_t count, const std::set<size_t>& lostEntries = {},
                    const std::set<size_t>& lostData = {}) {
        fs::remove(dir.Path());
        Materialise(FBefore.Path(), dir.Path(), FSteps, count, Durable(FSteps, count), lostEntries,
                    lostData);
        return dir.Path();
    }

    // Every prefix, each with none, all and a sample of mixed losses among the steps a power
    // cut may undo; then the next lock.
    void CheckEveryCut() {
        std::mt19937 random(20);
        for (size_t count = 0; count <= FSteps.size(); ++count) {
            const TDurability d = Durable(FSteps, count);
            std::vector<size_t> entries, data;
            std::optional<size_t> journal;
            for (size_t i = 0; i < count; ++i) {
                if (ChangesNames(FSteps[i].Step) && !d.Entry[i])
                    entries.push_back(i);
                if (FSteps[i].Step == TFsStep::CreateFile && !d.Data.count(i))
                    data.push_back(i);
                if (FSteps[i].Step == TFsStep::CreateFile && FSteps[i].Path == JournalName)
                    journal = i;
            }
            for (int variant = 0; variant < 8; ++variant) {
                std::set<size_t> lostEntries, lostData;
                for (size_t i : entries)
                    if (variant == 1 || (variant > 1 && random() % 2))
                        lostEntries.insert(i);
                for (size_t i : data)
                    if (variant == 1 || (variant > 1 && random() % 2))
                        lostData.insert(i);
                SCOPED_TRACE("cut after " + std::to_string(count) + " of " +
                             std::to_string(FSteps.size()) + " steps, variant " +
                             std::to_string(variant));
                test::TempDir dir;
                const std::string cut = Cut(dir, count, lostEntries, lostData);
                { const TProjectLock next(cut, TLockMode::Shared, false); }
                const bool journalKept =
                    journal && !lostEntries.count(*journal) && !lostData.count(*journal);
                ExpectBeforeOrAfter(cut, !journalKept);
                if (HasFailure())
                    return;
            }
        }
    }

    // Kills during the recovery of every state a kill after the journal leaves: the run after
    // that completes the change.
    void CheckStoppedRecovery() {
        struct TStop {};
        const auto journal = std::find_if(FSteps.begin(), FSteps.end(), [](const TStep& s) {
            return s.Step == TFsStep::CreateFile && s.Path == JournalName;
        });
        ASSERT_NE(journal, FSteps.end());
        for (size_t count = journal - FSteps.begin() + 1; count < FSteps.size(); ++count) {
            for (size_t stopAfter = 0;; ++stopAfter) {
                SCOPED_TRACE("kill after " + std::to_string(count) +
                             " steps, recovery killed after " + std::to_string(stopAfter));
                test::TempDir dir;
                const std::string cut = Cut(dir, count);
                size_t done = 0;
                SetFsTrace([&](const TFsChange&) {
                    if (++done > stopAfter)
                        throw TStop{};
                });
                bool stopped = false;
                try {
                    const TProjectLock next(cut, TLockMode::Exclusive, false);
                } catch (const TStop&) {
                    stopped = true;
                }
                SetFsTrace({});
                { const TProjectLock again(cut, TLockMode::Shared, false); }
                EXPECT_EQ(Snapshot(cut), FAfterTree);
                if (!stopped || HasFailure())
                    break;
            }
            if (HasFailure())
                return;
        }
    }

    void ExpectBeforeOrAfter(const std::string& folder, bool mayKeepEmptyFolders) {
        TTree found = Snapshot(folder);
        if (found.Files == FBeforeTree.Files && mayKeepEmptyFolders) {
            // A build stopped before its journal may leave the folders it made for archives,
            // empty (the files are those before); nothing lists them.
            std::erase_if(found.Folders,
                          [&](const std::string& f) { return !FBeforeTree.Folders.count(f); });
        }
        EXPECT_TRUE(found == FBeforeTree || found == FAfterTree)
            << "found:" << Describe(found) << "\nbefore:" << Describe(FBeforeTree)
            << "\nafter:" << Describe(FAfterTree) << "\nsteps:" << Describe(FSteps);
    }

    test::TempDir FRun;
    std::vector<TStep> FSteps;
    TTree FBeforeTree, FAfterTree;
    test::TempDir FBefore;
};

TEST_F(PowerCutTest, AddWithNewNestedFolders) {
    MakeProject({"a.dat", "old\\kept.dat"});
    const auto after = AddedToTheProject();
    Record(
        [](TRecording& r, TProjectCommit& c) {
            r.Build(c, "a.dat.lzma", "new a");
            r.Build(c, "old\\more.dat.lzma", "more");
            r.Build(c, "NewTop\\sub\\deep\\n.dat.lzma", "nested");
        },
        *after);
    CheckEveryCut();
    CheckStoppedRecovery();

    // A journal whose staging folder is gone (as a power cut could leave it before the
    // staging folder's name was flushed first) cannot be completed: nothing is deleted or
    // moved, and the folders made for the change go.
    const auto journal = std::find_if(FSteps.begin(), FSteps.end(), [](const TStep& s) {
        return s.Step == TFsStep::CreateFile && s.Path == JournalName;
    });
    test::TempDir dir;
    const std::string cut = Cut(dir, journal - FSteps.begin() + 1);
    for (const auto& e : fs::directory_iterator(cut))
        if (e.path().filename().string().rfind(StagingPrefix, 0) == 0)
            fs::remove_all(e.path());
    { const TProjectLock next(cut, TLockMode::Shared, false); }
    EXPECT_EQ(Snapshot(cut), FBeforeTree);
}

TEST_F(PowerCutTest, DeleteEmptyingFoldersOneToThreeLevelsDeep) {
    MakeProject(
        {"one\\a.dat", "two\\l2\\b.dat", "three\\l2\\l3\\c.dat", "three\\d.dat", "keep\\k.dat"});
    auto after = NewItemMap<TPatchItem>();
    Put(*after, "three\\d.dat", 4);
    Put(*after, "keep\\k.dat", 5);
    Record(
        [](TRecording&, TProjectCommit& c) {
            c.DeleteArchive("one\\a.dat.lzma");
            c.DeleteArchive("two\\l2\\b.dat.lzma");
            c.DeleteArchive("three\\l2\\l3\\c.dat.lzma");
        },
        *after);
    CheckEveryCut();
    CheckStoppedRecovery();
}

// New archives written in their places rather than staged: a change cut before its journal
// removes them (and a failed one's folder); one cut after keeps them.
TEST_F(PowerCutTest, ArchivesBuiltInPlace) {
    MakeProject({"a.dat", "old\\kept.dat"});
    const auto after = AddedToTheProject();
    Record(
        [](TRecording& r, TProjectCommit& c) {
            c.PlaceNew({"a.dat.lzma", "old\\more.dat.lzma", "NewTop\\sub\\deep\\n.dat.lzma",
                        "Failed\\f.dat.lzma", "never\\started.dat.lzma"});
            r.Build(c, "a.dat.lzma", "new a"); // there already: staged
            r.Build(c, "old\\more.dat.lzma", "more");
            r.Build(c, "NewTop\\sub\\deep\\n.dat.lzma", "nested");
            fs::create_directory(r.Folder() + "Failed");
            r.Steps.push_back({TFsStep::MakeFolder, "Failed", {}, {}});
            r.Fail(c, "Failed\\f.dat.lzma");
        },
        *after);
    EXPECT_EQ(std::count_if(FSteps.begin(), FSteps.end(),
                            [](const TStep& s) { return s.Step == TFsStep::Rename; }),
              2);                                     // a.dat's archive and the index
    EXPECT_FALSE(FAfterTree.Folders.count("Failed")); // nothing lists it
    CheckEveryCut();
    CheckStoppedRecovery();
}

// Enough files that the commit flushes the whole file system at once.
TEST_F(PowerCutTest, ManyFilesFlushedTogether) {
    MakeProject({"gone\\x.dat", "stay.dat"});
    auto after = NewItemMap<TPatchItem>();
    Put(*after, "stay.dat", 2);
    for (int i = 0; i < 40; ++i)
        Put(*after, "f" + std::to_string(i % 3) + "\\n" + std::to_string(i), 100 + i);
    Record(
        [](TRecording& r, TProjectCommit& c) {
            std::vector<std::string> even; // built in place, the others staged
            for (int i = 0; i < 40; i += 2)
                even.push_back("f" + std::to_string(i % 3) + "\\n" + std::to_string(i) + ".lzma");
            c.PlaceNew(even);
            for (int i = 0; i < 40; ++i)
                r.Build(c, "f" + std::to_string(i % 3) + "\\n" + std::to_string(i) + ".lzma",
                        "n" + std::to_string(i));
            c.DeleteArchive("gone\\x.dat.lzma");
        },
        *after);
    CheckEveryCut();
}

} // namespace
