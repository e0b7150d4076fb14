// What a user meets first: mistyped commands and options, folders in the wrong order, names
// the code page cannot hold, summaries, and every diagnostic on standard error with the
// program's name.
#include "CliTestUtil.h"

namespace korvane::cli::test {
namespace {

// Lines on standard error that do not start with the program's name.
std::string Unprefixed(const std::string& err) {
    std::string odd;
    std::istringstream lines(err);
    // rfind with start position 0 can match only at the beginning, so this tests whether the line
    // starts with the prefix. getline strips each newline, and it is added back to the collected
    // line.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("korvane-cli: ", 0) != 0)
            odd += line + "\n";
    // An empty result means every line carried the program's name.
    return odd;
}

// Each mistake must exit with status 2, leave stdout empty and suggest the closest known command
// or option when one is near enough; "upload" gets no suggestion.
TEST(CliManners, MistakesAreNamedWithTheClosestKnownNames) {
    struct Case {
        std::vector<std::string> Args; // "@" is a project folder, "%" an input folder
        std::string Err;
    };
    // "Verify" differs from a command only in letter case, yet it is still unknown. "-qz" is -q
    // followed by -z, and only -z is reported. "--exclude=-x" is a value, so the first unknown
    // word is --froce.
    const std::vector<Case> cases = {
        {{"nwe", "%", "@"},
         "korvane-cli: unknown command 'nwe'; did you mean 'new'? See 'korvane-cli --help'.\n"},
        {{"Verify", "@"},
         "korvane-cli: unknown command 'Verify'; did you mean 'verify'? See 'korvane-cli "
         "--help'.\n"},
        {{"upload"}, "korvane-cli: unknown command 'upload'. See 'korvane-cli --help'.\n"},
        {{"publsh"},
         "korvane-cli: unknown command 'publsh'; did you mean 'publish'? See 'korvane-cli "
         "--help'.\n"},
        {{"-V"},
         "korvane-cli: unknown option '-V'; did you mean '--version'? See 'korvane-cli "
         "--help'.\n"},
        {{"new", "%", "@", "--levle", "3"},
         "korvane-cli: unknown option '--levle' for new; did you mean '--level'? See "
         "'korvane-cli new --help'.\n"},
        {{"list", "@", "--jsn"},
         "korvane-cli: unknown option '--jsn' for list; did you mean '--json'? See "
         "'korvane-cli list --help'.\n"},
        // A flag among short ones, and a value that only looks like an option.
        {{"verify", "@", "-qz"},
         "korvane-cli: unknown option '-z' for verify. See 'korvane-cli verify --help'.\n"},
        {{"add", "@", "%", "-j", "2", "--exclude=-x", "--froce"},
         "korvane-cli: unknown option '--froce' for add; did you mean '--force'? See "
         "'korvane-cli add --help'.\n"},
        // After "--" every word is a name.
        {{"delete", "@", "--", "--odd"}, "korvane-cli: no entry named \"--odd\"\n"},
        // --exclude on verify goes with --input.
        {{"verify", "@", "-x", "*.pdb"}, "korvane-cli: --exclude requires --input\n"},
    };
    for (const auto& c : cases) {
        TempDir proj, in;
        WriteFile(proj / "patchlist.xml", "\r\n<list/>");
        std::vector<std::string> args;
        for (const auto& a : c.Args)
            args.push_back(a == "@" ? proj.Path() : a == "%" ? in.Path() : a);
        // Failures are traced by the first word, the command or option under test.
        SCOPED_TRACE(c.Args.front());
        const auto r = Cli(args);
        EXPECT_EQ(r.Status, 2);
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err, c.Err);
        // A command that fails to parse must not rewrite the project's list.
        EXPECT_EQ(ReadFile(proj / "patchlist.xml"), "\r\n<list/>");
    }
}

TEST(CliManners, SwappedFoldersShowTheUsage) {
    TempDir in, proj;
    WriteFile(in / "a.dat", "abc");
    ASSERT_EQ(Cli({"new", in.Path(), proj.Path(), "-q"}).Status, 0);
    // The input and project folders are given in the wrong order. The input folder has no
    // patchlist.xml, so add stops with the usage line and writes no list into the input folder.
    const auto r = Cli({"add", in.Path(), proj.Path()});
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "korvane-cli: Folder \"" + in.Path() +
                         "\" holds no project (no patchlist.xml); usage: korvane-cli add "
                         "[OPTIONS] PROJECT INPUT\n");
    EXPECT_FALSE(fs::exists(in / "patchlist.xml"));
}

// A folder of names the code page cannot hold: one line, every name with --verbose, the run
// fails until --exclude leaves the folder out on purpose; shards leave the report to merge.
TEST(CliManners, LeftOutNamesAreGroupedByFolderAndReason) {
    TempDir in, work;
    WriteFile(in / "ok.dat", "fine");
    for (const char* name : {"ファイル1.txt", "ファイル2.txt", "ファイル3.txt"})
        WriteFile(in / ("日本語\\" + std::string(name)), name);
    WriteFile(in / "x\\名.txt", "alone");
    // Three unwritable names in one folder collapse into a single line that names the folder with
    // a trailing backslash and the count.
    const std::string folderLine =
        "korvane-cli: 日本語\\: 3 names cannot be written in the code page windows-1252\n";
    const std::string aloneLine =
        "korvane-cli: x\\名.txt: the name cannot be written in the code page windows-1252\n";
    const std::string inDir = in.Path();

    // -x x leaves out the single name's folder, so only the grouped line remains; ok.dat is built,
    // and each of the three names counts as failed.
    auto r = Cli({"new", inDir, work / "p1", "-x", "x"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, folderLine);
    EXPECT_EQ(r.Out, "1 built, 0 unchanged, 3 failed\n");

    // -q drops the summary from stdout but not the diagnostic.
    r = Cli({"new", inDir, work / "p2", "-x", "x", "-q"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, folderLine);
    EXPECT_EQ(r.Out, "");

    // --verbose replaces the grouped line with one line for each name.
    r = Cli({"new", inDir, work / "p3", "-x", "x", "--verbose"});
    EXPECT_EQ(r.Status, 1);
    std::string each;
    for (const char* n : {"1", "2", "3"})
        each += "korvane-cli: 日本語\\ファイル" + std::string(n) +
                ".txt: the name cannot be written in the code page windows-1252\n";
    EXPECT_EQ(r.Err, each);

    // Excluding the other folder instead leaves only the single-name line.
    r = Cli({"new", inDir, work / "p4", "-x", "日本語"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, aloneLine);

    // With both folders excluded on purpose, nothing is left out by accident, so the run succeeds.
    r = Cli({"new", inDir, work / "p5", "-x", "日本語", "-x", "x"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Err, "");

    // verify --input takes the build's exclusions.
    r = Cli({"verify", work / "p5", "--input", inDir});
    // Without -x, verify meets both folders' names again and fails with both lines.
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, aloneLine + folderLine);
    // --exclude X matches the folder x despite the case difference, so only ok.dat is checked.
    r = Cli({"verify", work / "p5", "--input", inDir, "-x", "日本語", "--exclude", "X"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out, "1 entry verified\n");
    // -q also silences verify's success summary.
    EXPECT_EQ(Cli({"verify", work / "p5", "-q"}).Out, "");

    // Shards are silent about them; the merge names them once.
    for (const char* shard : {"1/2", "2/2"}) {
        // Both shards write into one project folder, and neither reports the unwritable names.
        r = Cli({"new", inDir, work / "sharded", "-x", "x", "-q", "--shard", shard});
        EXPECT_EQ(r.Status, 0);
        EXPECT_EQ(r.Err, "");
    }
    r = Cli({"merge", work / "sharded"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, folderLine);
    // The merged list must equal the list of the single-run build that used the same exclusion.
    EXPECT_EQ(ReadFile(work / "sharded/patchlist.xml"), ReadFile(work / "p1/patchlist.xml"));
}

TEST(CliManners, DeleteTakesSlashesAndBothSayWhatTheyDid) {
    TempDir in, proj;
    MakeTree(in, {{"bin\\game.exe", "exe"}, {"data\\x.dat", "x"}, {"data\\y.dat", "y"}});
    ASSERT_EQ(Cli({"new", in.Path(), proj.Path(), "-q"}).Status, 0);
    auto r = Cli({"verify", proj.Path()});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "3 entries verified\n");

    // The forward slash is shown as a backslash in the message, so slashes in names are read as
    // separators.
    r = Cli({"delete", proj.Path(), "bin/nothing.exe"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "korvane-cli: no entry named \"bin\\nothing.exe\"\n");
    // DATA\x.dat matches data\x.dat with letter case ignored. Removing bin's only entry also
    // removes the empty bin folder.
    r = Cli({"delete", proj.Path(), "bin/game.exe", "DATA\\x.dat"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "2 entries deleted\n");
    EXPECT_EQ(r.Err, "");
    EXPECT_FALSE(fs::exists(proj / "bin"));
    r = Cli({"delete", proj.Path(), "data/y.dat", "-q"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "");
    // With no entries left, list prints nothing.
    EXPECT_EQ(Cli({"list", proj.Path()}).Out, "");
}

TEST(CliManners, DiagnosticsGoToStandardErrorWithTheProgramsName) {
    TempDir in, proj;
    MakeTree(in, {{"a.dat", "a"}, {"sub\\b.dat", "b"}});
    ASSERT_EQ(Cli({"new", in.Path(), proj.Path(), "-q"}).Status, 0);
    WriteFile(proj / "stray.bin", "x");
    // Files that no entry lists draw one warning each but leave the status at 0.
    WriteFile(proj / "sub\\old.lzma", "x");
    auto r = Cli({"verify", proj.Path()});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "2 entries verified\n");
    EXPECT_EQ(r.Err, "korvane-cli: warning: stray.bin: no entry lists this file\n"
                     "korvane-cli: warning: sub\\old.lzma: no entry lists this file\n");
    // --strict turns the same warnings into a failure; every stderr line must still carry the
    // program's name.
    r = Cli({"verify", proj.Path(), "--strict"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(Unprefixed(r.Err), "");
    // prune in list's order, whatever order the walk finds them in.
    for (const char* name : {"m1.tmp", "k2.tmp", "z3.tmp", "a4.tmp", "q5.tmp"})
        WriteFile(proj / name, "x");
    // The count covers the five .tmp files plus stray.bin and sub\old.lzma, making 7.
    r = Cli({"prune", proj.Path(), "--dry-run"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "a4.tmp\nk2.tmp\nm1.tmp\nq5.tmp\nstray.bin\nsub\\old.lzma\nz3.tmp\n"
                     "7 to remove (dry run)\n");
}

} // namespace
} // namespace korvane::cli::test
