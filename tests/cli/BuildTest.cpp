/*
 * Tests of the command-line build commands (new, add, verify, list), each run through Cli() and
 * judged by its exit status, its standard output and error, and the files it leaves behind. Every
 * test makes an input tree in a temporary folder with MakeTree and builds a project from it.
 * BuildLikeWindow builds the same project directly through the scanner, BuildArchive and
 * TProjectCommit, so that one test can compare the command's output with it byte for byte.
 * AddIsIncremental is table-driven by AddCase, and it uses Age and IsAged to tell which archives
 * add wrote again.
 */
#include "CliTestUtil.h"

#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/hashtable.h"
#include "workers/BuildArchive.h"
#include "workers/CompressThread.h"
#include "workers/ScanDirThread.h"

namespace korvane::cli::test {
namespace {

// Files of differing sizes, an empty one, a nested folder, a name with '&' (a shell metacharacter)
// and an upper-case name that sorts before the lower-case ones.
const Tree MixedTree = {
    {"a.dat", SampleBytes(70000, 1)},
    {"B.txt", std::string(5000, 'x')},
    {"empty.bin", ""},
    {"sub\\deep\\f.dat", SampleBytes(1000, 2)},
    {"sub\\g&h.dat", SampleBytes(66000, 3)},
};

// What the window does: scan, the per-file core piece in scan order at level 2, the list.
void BuildLikeWindow(const std::string& input, const std::string& output) {
    // The scan map is filled by the scanner. The inner block ends the scanner's life once
    // WaitForCompletion has returned.
    auto scan = NewItemMap<TFileItem>();
    {
        // The callback accepts every call by returning true, so the scan never stops early.
        TScanDirThread scanner(
            input, "*", true, *scan, [](const std::string&, int64_t, int64_t) { return true; }, {},
            {}, TCodePage("utf-8"));
        scanner.WaitForCompletion();
    }
    auto project = NewItemMap<TPatchItem>();
    // Keys are collected first so that BuildArchive then runs once per file, in the map's own
    // order.
    std::vector<std::string> keys;
    scan->ForEach([&](const std::string& key, const TFileItem&) { keys.push_back(key); });
    fs::create_directories(output);
    // The exclusive lock must outlive the commit, which is built on it and needs it until Commit.
    const TProjectLock lock(output, TLockMode::Exclusive, false);
    TProjectCommit commit(lock, TCodePage("utf-8"));
    for (const auto& key : keys) {
        // Each archive is written to a fresh staging path, and the commit takes it from there
        // under the item's archive file name.
        const std::string staged = commit.NewStagingPath();
        TBuildResult r = BuildArchive(input, output, *scan->Get(key), 2, staged, TBuildHooks{});
        ASSERT_EQ(r.State, TBuildResult::Status::Built) << key;
        commit.AddArchive(staged, r.Item->FileName);
        const std::string name = r.Item->Original().FileName;
        // The map is keyed by the original file name and takes ownership of the item released from
        // the result.
        project->Put(name, r.Item.release());
    }
    // Commit writes patchlist.xml into output; the test below reads it as the reference.
    commit.Commit(*project);
}

// new, then verify against the input, then list, all on one five-file project.
TEST(CliBuild, RoundTripNewVerifyList) {
    TempDir in, proj;
    MakeTree(in, MixedTree);
    const auto built = Cli({"new", in.Path(), proj / "out"});
    EXPECT_EQ(built.Status, 0) << built.Err;
    EXPECT_EQ(built.Out, "5 built, 0 unchanged, 0 failed\n");
    EXPECT_EQ(built.Err, "");
    // The archive of a nested entry lands under its folder, with .lzma added to its name.
    EXPECT_TRUE(fs::exists(proj / "out\\sub\\deep\\f.dat.lzma"));

    const auto verified = Cli({"verify", proj / "out", "--input", in.Path()});
    EXPECT_EQ(verified.Status, 0) << verified.Out;
    EXPECT_EQ(verified.Out, "5 entries verified\n");

    // An independent decoder agrees with the archive.
    const std::string decoded = proj / "decoded";
    // An external xz run in lzma-alone format must decode the archive to the original bytes. The
    // paths are single-quoted because the name holds '&'.
    ASSERT_EQ(std::system(("xz --format=lzma -dc '" + (proj / "out\\sub\\g&h.dat.lzma") + "' > '" +
                           decoded + "'")
                              .c_str()),
              0);
    EXPECT_EQ(ReadFile(decoded), MixedTree.at("sub\\g&h.dat"));

    const auto listed = Cli({"list", proj / "out"});
    EXPECT_EQ(listed.Status, 0);
    std::istringstream lines(listed.Out);
    std::vector<std::string> captions;
    for (std::string line; std::getline(lines, line);) {
        captions.push_back(line.substr(0, line.find('\t')));
        if (captions.back() == "empty.bin") {
            // An empty file lists as 0 B and has no ratio.
            EXPECT_EQ(line, "empty.bin\t0 B\tn/a"); // no ratio for an empty file
        }
        if (captions.back() == "B.txt") {
            // 5000 bytes list as 5000 / 1024 = 4.8828, shown as 4.88 KB.
            EXPECT_EQ(line.substr(0, 14), "B.txt\t4.88 KB\t");
        }
    }
    // C locale: byte order of the captions, upper case first.
    EXPECT_EQ(captions, (std::vector<std::string>{"B.txt", "a.dat", "empty.bin", "sub\\deep\\f.dat",
                                                  "sub\\g&h.dat"}));
}

// With one, two or three jobs, the list and the archives must equal the single reference build, so
// parallel work must not change the order or the bytes. --quiet leaves standard output empty.
TEST(CliBuild, SameBytesAsTheWindowForAnyJobs) {
    TempDir in, out;
    MakeTree(in, MixedTree);
    BuildLikeWindow(in.Path(), out / "window/");
    const std::string reference = ReadFile(out / "window/patchlist.xml");
    ASSERT_FALSE(reference.empty());
    for (const char* jobs : {"1", "2", "3"}) {
        const std::string proj = out / ("jobs" + std::string(jobs));
        const auto r = Cli({"new", in.Path(), proj, "--jobs", jobs, "--quiet"});
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(ReadFile(proj + "/patchlist.xml"), reference) << "--jobs " << jobs;
        EXPECT_EQ(ArchivesBelow(proj), ArchivesBelow(out / "window")) << "--jobs " << jobs;
    }
}

TEST(CliBuild, NewReplacesAnExistingProjectOnlyWhenForced) {
    TempDir in, proj;
    MakeTree(in, {{"a.dat", "new"}});
    // An existing project whose list names old\deep.dat (absent from the new input) and a.dat,
    // beside a stale archive and a file no entry lists.
    const std::string list = "\r\n<list>\r\n\t<archive filename=\"old\\deep.dat\" "
                             "checksum=\"00000000\" original=\"00000000\" size=\"3\"/>\r\n"
                             "\t<archive filename=\"a.dat\" "
                             "checksum=\"00000000\" original=\"00000000\" size=\"3\"/>\r\n</list>";
    WriteFile(proj / "patchlist.xml", list);
    WriteFile(proj / "old\\deep.dat.lzma", "old");
    WriteFile(proj / "a.dat.lzma", "stale");
    WriteFile(proj / "notes.txt", "not an archive of the project");

    // Without --force, new exits with status 2 and leaves the list and archives as they were.
    const auto refused = Cli({"new", in.Path(), proj.Path()});
    EXPECT_EQ(refused.Status, 2);
    EXPECT_EQ(refused.Err, "korvane-cli: Folder \"" + proj.Path() +
                               "\" already holds a project (patchlist.xml); --force replaces it\n");
    EXPECT_EQ(ReadFile(proj / "patchlist.xml"), list);
    EXPECT_EQ(ReadFile(proj / "a.dat.lzma"), "stale");

    // Forced: the old project's archives that the new one does not list go in the same
    // commit, with the folders this leaves empty; other files stay.
    ASSERT_EQ(Cli({"new", in.Path(), proj.Path(), "--force"}).Status, 0);
    const auto listed = Cli({"list", proj.Path()});
    EXPECT_EQ(listed.Out.substr(0, listed.Out.find('\t')), "a.dat");
    EXPECT_EQ(std::count(listed.Out.begin(), listed.Out.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists(proj / "old"));
    EXPECT_NE(ReadFile(proj / "a.dat.lzma"), "stale");
    EXPECT_EQ(ReadFile(proj / "notes.txt"), "not an archive of the project");
    // verify names the unlisted file as a warning and still exits 0. --strict turns that warning
    // into status 1.
    const auto verified = Cli({"verify", proj.Path()});
    EXPECT_EQ(verified.Status, 0);
    EXPECT_EQ(verified.Out, "1 entry verified\n");
    EXPECT_EQ(verified.Err, "korvane-cli: warning: notes.txt: no entry lists this file\n");
    EXPECT_EQ(Cli({"verify", proj.Path(), "--strict"}).Status, 1);
}

// sub is a file, so sub\x.dat's archive folder cannot be made. A.dat and a.dat differ only in
// case, and one of the two fails. The summary counts two failures and standard error holds exactly
// one line for each.
TEST(CliBuild, FailedAndSkippedFilesAreNamedAndLeftOut) {
    TempDir in, proj;
    MakeTree(in, {{"ok.dat", "fine"}, {"sub\\x.dat", "blocked"}, {"A.dat", "1"}, {"a.dat", "2"}});
    // A file where the archive's folder must go: the archive cannot be written.
    WriteFile(proj / "sub", "not a folder");
    // An exclude pattern that matches nothing leaves every file in.
    const auto r = Cli({"new", in.Path(), proj.Path(), "--exclude", "nothing-matches"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "2 built, 0 unchanged, 2 failed\n");
    EXPECT_NE(r.Err.find("korvane-cli: sub\\x.dat: "), std::string::npos) << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 2) << r.Err;
    const auto listed = Cli({"list", proj.Path()});
    EXPECT_EQ(listed.Out.find("sub\\x.dat"), std::string::npos);
    EXPECT_NE(listed.Out.find("ok.dat\t"), std::string::npos);
    EXPECT_EQ(Cli({"verify", proj.Path()}).Status, 0);
}

TEST(CliBuild, ExcludedNamesAreLeftOut) {
    TempDir in, proj;
    MakeTree(in, {{"keep.dat", "k"}, {"drop.TMP", "d"}, {"cache\\x.dat", "c"}});
    // *.tmp matches drop.TMP, so matching ignores case. "cache" leaves out the whole folder.
    const auto r = Cli({"new", in.Path(), proj.Path(), "-x", "*.tmp", "--exclude", "cache"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Cli({"list", proj.Path()}).Out.substr(0, 9), "keep.dat\t");
    EXPECT_EQ(r.Out, "1 built, 0 unchanged, 0 failed\n");
}

// One row of AddIsIncremental: empty strings mean no change of that kind.
struct AddCase {
    const char* Name;
    std::vector<std::string> Extra; // options of add
    // Changes before add: an original rewritten, an archive damaged.
    std::string ChangedOriginal, DamagedArchive;
    std::string Summary;
    std::vector<std::string> Rewritten; // archives add must write again
};

TEST(CliBuild, AddIsIncremental) {
    // The table expects --level 1 to rebuild every archive only when preset 1's dictionary size
    // differs from preset 2's. Level 2 is what new builds with, as BuildLikeWindow's matching
    // bytes show.
    const uint32_t dict1 = CompressionPresets[1].DictionarySize;
    const bool level1Differs = dict1 != CompressionPresets[2].DictionarySize;
    const std::vector<std::string> all = {"a.dat", "B.txt", "empty.bin", "sub\\deep\\f.dat",
                                          "sub\\g&h.dat"};
    const std::vector<AddCase> cases = {
        {"unchanged", {}, "", "", "0 built, 5 unchanged, 0 failed\n", {}},
        {"one file changed, same size",
         {},
         "sub\\deep\\f.dat",
         "",
         "1 built, 4 unchanged, 0 failed\n",
         {"sub\\deep\\f.dat"}},
        {"archive damaged", {}, "", "a.dat", "1 built, 4 unchanged, 0 failed\n", {"a.dat"}},
        {"forced", {"--force"}, "", "", "5 built, 0 unchanged, 0 failed\n", all},
        {"other level",
         {"--level", "1"},
         "",
         "",
         level1Differs ? "5 built, 0 unchanged, 0 failed\n" : "0 built, 5 unchanged, 0 failed\n",
         level1Differs ? all : std::vector<std::string>{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir in, proj;
        MakeTree(in, MixedTree);
        ASSERT_EQ(Cli({"new", in.Path(), proj.Path(), "--jobs", "2"}).Status, 0);
        const std::string listBefore = ReadFile(proj / "patchlist.xml");
        // Every archive is marked aged, so IsAged later shows which ones add wrote again.
        for (const auto& name : all)
            Age(proj / (name + ".lzma"));
        if (!c.ChangedOriginal.empty())
            WriteFile(in / c.ChangedOriginal,
                      SampleBytes(MixedTree.at(c.ChangedOriginal).size(), 99));
        if (!c.DamagedArchive.empty()) {
            const std::string path = proj / (c.DamagedArchive + ".lzma");
            std::string bytes = ReadFile(path);
            // XOR with 0x55 changes the middle byte. Age follows because writing the file clears
            // the mark.
            bytes[bytes.size() / 2] ^= 0x55;
            WriteFile(path, bytes);
            Age(path);
        }

        std::vector<std::string> args = {"add", proj.Path(), in.Path()};
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        const auto r = Cli(args);
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(r.Out, c.Summary);
        for (const auto& name : all) {
            const bool rewritten =
                std::find(c.Rewritten.begin(), c.Rewritten.end(), name) != c.Rewritten.end();
            EXPECT_EQ(IsAged(proj / (name + ".lzma")), !rewritten) << name;
        }
        // The list must stay byte-identical only when no original changed and no option was given.
        // Forced and other-level runs may write it again.
        if (c.ChangedOriginal.empty() && c.Extra.empty()) {
            EXPECT_EQ(ReadFile(proj / "patchlist.xml"), listBefore);
        }
        // A quiet verify prints nothing when every entry matches the input.
        EXPECT_EQ(Cli({"verify", proj.Path(), "--input", in.Path(), "-q"}).Out, "");
    }
}

// data\A.DAT replaces Data\a.dat, as the names match ignoring case. The two built are A.DAT and
// c.dat, b.dat stays, and the list ends with three lines.
TEST(CliBuild, AddReplacesAnEntryOfOtherCaseAndKeepsTheRest) {
    TempDir in, more, proj;
    MakeTree(in, {{"Data\\a.dat", "one"}, {"b.dat", "two"}});
    MakeTree(more, {{"data\\A.DAT", "three"}, {"c.dat", "four"}});
    ASSERT_EQ(Cli({"new", in.Path(), proj.Path()}).Status, 0);
    const auto r = Cli({"add", proj.Path(), more.Path()});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "2 built, 0 unchanged, 0 failed\n");
    const auto listed = Cli({"list", proj.Path()}).Out;
    EXPECT_EQ(listed.substr(0, listed.find('\t')), "b.dat");
    EXPECT_NE(listed.find("\ndata\\A.DAT\t5 B\t"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("Data\\a.dat"), std::string::npos) << listed;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3);
    // The replaced entry's archive, under the other spelling, is gone with its folder.
    EXPECT_FALSE(fs::exists(proj / "Data"));
    EXPECT_TRUE(fs::exists(proj / "data\\A.DAT.lzma"));
    EXPECT_TRUE(fs::exists(proj / "b.dat.lzma"));
}

} // namespace
} // namespace korvane::cli::test
