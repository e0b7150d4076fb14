// Honest inputs and safe names: what the commands leave out, say, and never touch.
#include "CliTestUtil.h"

#include "cli/Commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace korvane::cli::test {
namespace {

// korvane-cli as a program of its own, with a time limit so that a hang fails the test.
struct Run {
    // The exit code, or -1 when the process did not exit normally.
    int Status;
    std::string Out;
    std::string Err;
};

// Builds one shell line: the prefix (an environment or a change of user), then timeout 60 around
// the executable, with stdout and stderr sent to files in scratch that are read back afterwards. A
// run that outlives the limit is killed by timeout, so its status differs from the expected one.
// Every call reuses the same two files in its scratch folder.
Run RunProgram(const TempDir& scratch, const std::string& prefix, const std::string& args) {
    const std::string out = scratch / "run-out", err = scratch / "run-err";
    const std::string line = prefix + " timeout 60 " + std::string(KORVANE_CLI_PATH) + " " + args +
                             " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

// Wraps a path in single quotes for the shell, so blanks and backslashes in it pass through
// unchanged.
std::string Quote(const std::string& path) {
    return "'" + path + "'";
}

// The eleven names hold a control character, a character Windows forbids, a trailing dot or blank,
// or a reserved device name in any letter case, with an extension or inside a subfolder. Each must
// fail with its own line, while fine.dat is still built.
TEST(CliNames, NamesTheClientCannotHaveAreReportedAsFailed) {
    const std::vector<std::string> bad = {"tab\there.dat", "cr\r.dat",   "lf\n.dat", "a<b.dat",
                                          "q?.dat",        "colon:.dat", "dot.",     "space ",
                                          "CON.txt",       "sub\\lpt1",  "Aux.dat"};
    TempDir in, proj;
    Tree tree = {{"fine.dat", "ok"}};
    for (const auto& name : bad)
        tree[name] = "x";
    MakeTree(in, tree);
    const auto r = Cli({"new", in.Path(), proj.Path(), "--verbose"});
    EXPECT_EQ(r.Status, ExitFailed);
    // bad.size() is 11, so the summary reads 1 built, 0 unchanged, 11 failed.
    EXPECT_EQ(r.Out, "1 built, 0 unchanged, " + std::to_string(bad.size()) + " failed\n");
    for (const auto& name : bad)
        EXPECT_NE(r.Err.find("korvane-cli: " + name + ": the name cannot be used on Windows\n"),
                  std::string::npos)
            << name;
    // Nothing of them reaches the index: no character references either.
    const std::string list = ReadFile(proj / "patchlist.xml");
    EXPECT_EQ(list.find("&#"), std::string::npos);
    // find equal to rfind means there is at most one filename attribute, which is fine.dat's.
    EXPECT_EQ(list.find("filename"), list.rfind("filename"));
}

TEST(CliNames, UnreadableFolderIsNotASilentLoss) {
    // Only root can set up a folder another user cannot list and then run the program as that
    // user, so the test skips otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run korvane-cli as nobody";
    TempDir root;
    ::chmod(root.Path().c_str(), 0755);
    MakeTree(root, {{"in\\a.dat", "a"}, {"in\\locked\\b.dat", "b"}, {"in\\z\\c.dat", "c"}});
    for (const char* folder : {"in", "in/z"})
        ::chmod((root / folder).c_str(), 0755);
    for (const char* file : {"in/a.dat", "in/z/c.dat"})
        ::chmod((root / file).c_str(), 0644);
    ::chmod((root / "in/locked").c_str(), 0700); // root's; nobody cannot list it
    fs::create_directory(root / "proj");
    // Hands the project folder to the same ids the setpriv prefix switches to, so the build can
    // write its archives there.
    ASSERT_EQ(::chown((root / "proj").c_str(), 65534, 65534), 0);
    TempDir scratch; // written by the shell, as root
    const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    // A --help probe shows whether setpriv works on this machine before the real runs.
    if (RunProgram(scratch, nobody, "--help").Status != 0)
        GTEST_SKIP() << "setpriv cannot change to nobody here";

    const auto built =
        RunProgram(scratch, nobody, "new " + Quote(root / "in") + " " + Quote(root / "proj"));
    EXPECT_EQ(built.Status, ExitFailed) << built.Err;
    // a.dat and z\c.dat are built. The unreadable folder counts as one failure and is named with a
    // trailing backslash and the system's reason.
    EXPECT_EQ(built.Out, "2 built, 0 unchanged, 1 failed\n");
    const std::string locked =
        "korvane-cli: locked\\: the folder cannot be read: Permission denied\n";
    EXPECT_EQ(built.Err, locked);

    // verify with --input meets the same folder and must report it with the same line, printing
    // nothing on stdout.
    const auto checked = RunProgram(
        scratch, nobody, "verify " + Quote(root / "proj") + " --input " + Quote(root / "in"));
    EXPECT_EQ(checked.Status, ExitFailed);
    EXPECT_EQ(checked.Out, "");
    EXPECT_EQ(checked.Err, locked);
}

TEST(CliNames, LinkedProjectFolderLeavesTheOutsideAlone) {
    // Replaces the project's sub folder with a symbolic link to a folder holding a canary under
    // the archive's own name. Then checks that verify, add and delete neither read it as an
    // archive nor change it.
    TempDir in, proj, outside;
    MakeTree(in, {{"sub\\f.dat", SampleBytes(3000, 1)}, {"top.dat", SampleBytes(100, 2)}});
    ASSERT_EQ(Cli({"new", in.Path(), proj.Path()}).Status, ExitOk);
    WriteFile(outside / "f.dat.lzma", "canary");
    fs::remove_all(proj / "sub");
    fs::create_directory_symlink(outside.Path(), proj / "sub");
    // Checks the canary's content and that outside still holds exactly one entry, so nothing was
    // written or removed there.
    auto outsideIsUntouched = [&] {
        EXPECT_EQ(ReadFile(outside / "f.dat.lzma"), "canary");
        EXPECT_EQ(std::distance(fs::directory_iterator(outside.Path()), fs::directory_iterator()),
                  1);
    };

    const auto verified = Cli({"verify", proj.Path()});
    EXPECT_EQ(verified.Status, ExitFailed);
    // verify reports the link as a problem on stdout and fails.
    EXPECT_EQ(verified.Out, "sub\\f.dat: archive sub\\f.dat.lzma: the folder \"sub\" is a "
                            "symbolic link\n");
    outsideIsUntouched();

    const auto added = Cli({"add", proj.Path(), in.Path(), "--force"});
    EXPECT_EQ(added.Status, ExitFailed);
    EXPECT_EQ(added.Err, "korvane-cli: sub\\f.dat: the folder \"sub\" is a symbolic link\n");
    outsideIsUntouched();

    // delete removes the entry from the list but leaves the link itself in place.
    const auto deleted = Cli({"delete", proj.Path(), "sub\\f.dat"});
    EXPECT_EQ(deleted.Status, ExitOk);
    outsideIsUntouched();
    EXPECT_TRUE(fs::is_symlink(proj / "sub"));
    EXPECT_EQ(Cli({"list", proj.Path()}).Out.find("sub"), std::string::npos);
}

TEST(CliNames, ProjectPathIsTakenLiterally) {
    TempDir root;
    // A project folder whose name holds a backslash, beside the folders that name would
    // give if the backslash were a delimiter.
    MakeTree(root, {{"in\\x.dat", "x"}});
    // A project path that ends in a slash and holds a backslash inside a folder name.
    const std::string project = root.Path() + "a\\b/";
    fs::create_directory(project);
    ASSERT_EQ(Cli({"new", root / "in", project}).Status, ExitOk);
    // The canary sits where the archive would go if the backslash split the name into a and b.
    WriteFile(root / "a/b/x.dat.lzma", "canary");
    EXPECT_EQ(Cli({"verify", project}).Status, ExitOk);
    EXPECT_EQ(Cli({"delete", project, "x.dat"}).Status, ExitOk);
    // delete removed the archive in the literal folder and left the canary in place.
    EXPECT_FALSE(fs::exists(project + "x.dat.lzma"));
    EXPECT_EQ(ReadFile(root / "a/b/x.dat.lzma"), "canary");
}

TEST(CliNames, EntriesThatLeaveTheProjectOrAliasAnotherAreProblems) {
    TempDir root;
    const std::string proj = root / "proj/";
    MakeTree(root, {{"in\\a\\b", SampleBytes(500, 3)}, {"outside\\x.lzma", "canary"}});
    ASSERT_EQ(Cli({"new", root / "in", proj}).Status, ExitOk);
    const std::string list = ReadFile(proj + "patchlist.xml");
    const size_t entry = list.find("\t<archive");
    // Takes the first entry's line, from its tab up to and including its newline, as a template.
    const std::string line = list.substr(entry, list.find('\n', entry) + 1 - entry);
    // Replaces the first "a\b" in the template, which is the filename value, with another name and
    // keeps the remaining attributes.
    auto renamed = [&](const std::string& name) {
        std::string copy = line;
        copy.replace(copy.find("a\\b"), 3, name);
        return copy;
    };
    std::string hostile = list;
    // Four forged entries go before the real one: a doubled separator, a dot component, a step to
    // the parent folder out of the project, and a name with a drive.
    hostile.insert(entry, renamed("a\\\\b") + renamed("a\\.\\b") + renamed("..\\outside\\x") +
                              renamed("c:\\x"));
    WriteFile(proj + "patchlist.xml", hostile);

    const auto verified = Cli({"verify", proj});
    EXPECT_EQ(verified.Status, ExitFailed);
    // Each forged entry is a problem with the same wording; the expected text lists them in name
    // order, not in the order they were inserted.
    EXPECT_EQ(verified.Out, "..\\outside\\x: the name leads outside the project\n"
                            "a\\.\\b: the name leads outside the project\n"
                            "a\\\\b: the name leads outside the project\n"
                            "c:\\x: the name leads outside the project\n");

    // Deleting the three aliases succeeds without touching the file outside or a\b's own archive.
    EXPECT_EQ(Cli({"delete", proj, "a\\\\b", "a\\.\\b", "..\\outside\\x"}).Status, ExitOk);
    EXPECT_EQ(ReadFile(root / "outside\\x.lzma"), "canary");
    EXPECT_TRUE(fs::exists(proj + "a/b.lzma")); // a\b's archive, untouched by its aliases
    // Only c:\x, which was not deleted, is still reported.
    EXPECT_EQ(Cli({"verify", proj}).Out, "c:\\x: the name leads outside the project\n");
}

// A FIFO blocks on open until a writer appears, and a link to /dev/zero reads without end. Each
// command must refuse both as not a regular file with usage status, and RunProgram's time limit
// turns a hang into a failed test.
TEST(CliNames, ListFileThatIsNotARegularFileIsAnErrorNotAHang) {
    TempDir scratch, in;
    MakeTree(in, {{"a.dat", "a"}});
    struct Case {
        const char* Name;
        void (*Make)(const std::string& path);
    };
    // Captureless lambdas convert to the plain function pointer Make.
    const Case kinds[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const auto& kind : kinds) {
        TempDir proj;
        kind.Make(proj / "patchlist.xml");
        const std::string expected = "korvane-cli: Cannot open file \"" + (proj / "patchlist.xml") +
                                     "\". Not a regular file\n";
        for (const std::string& args :
             {"list " + Quote(proj.Path()), "verify " + Quote(proj.Path()),
              "add " + Quote(proj.Path()) + " " + Quote(in.Path()),
              "delete " + Quote(proj.Path()) + " a.dat"}) {
            // An empty prefix runs the program directly, still under the time limit.
            const auto r = RunProgram(scratch, "", args);
            EXPECT_EQ(r.Status, ExitUsage) << kind.Name << ": " << args;
            EXPECT_EQ(r.Err, expected) << kind.Name << ": " << args;
        }
    }
}

TEST(CliNames, ProjectInsideTheInputIsNotInput) {
    TempDir in;
    MakeTree(in, {{"a.dat", "a"}, {"sub\\b.dat", "b"}});
    const std::string proj = in / "out/";
    ASSERT_EQ(Cli({"new", in.Path(), proj}).Status, ExitOk);
    // The second build runs with the project's files already inside the input, and they must not
    // become entries.
    ASSERT_EQ(Cli({"new", in.Path(), proj, "--force"}).Status, ExitOk); // the project is there now
    // add sees only a.dat and sub\b.dat, both unchanged, which shows the project folder is skipped
    // during the walk.
    EXPECT_EQ(Cli({"add", proj, in.Path()}).Out, "0 built, 2 unchanged, 0 failed\n");
    EXPECT_EQ(Cli({"list", proj}).Out.find("lzma"), std::string::npos);
    EXPECT_EQ(Cli({"verify", proj, "--input", in.Path()}).Status, ExitOk);

    // With the project given as its own input, add fails and names the folder; the list gains no
    // entry for patchlist.xml.
    const auto same = Cli({"add", proj, proj});
    EXPECT_EQ(same.Status, ExitFailed);
    EXPECT_EQ(same.Err, "korvane-cli: " + proj + ": the input folder is the project folder\n");
    EXPECT_EQ(Cli({"list", proj}).Out.find("xml"), std::string::npos);
}

TEST(CliNames, CodePageOfTheIndex) {
    struct Case {
        const char* Name;
        std::vector<std::string> Options;
        std::string File;   // on disk, UTF-8
        std::string Listed; // filename attribute in the index; empty: left out
    };
    const Case cases[] = {
        {"default windows-1252", {}, "caf\xC3\xA9.dat", "caf\xE9.dat"},
        {"windows-1251 holds Cyrillic", {"--codepage", "windows-1251"}, "\xD0\x96.dat", "\xC6.dat"},
        {"utf-8 keeps the bytes", {"--codepage", "utf-8"}, "caf\xC3\xA9.dat", "caf\xC3\xA9.dat"},
        {"unmappable", {"--codepage", "windows-1251"}, "caf\xC3\xA9.dat", ""},
        {"windows-932", {"--codepage", "windows-932"}, "\xE3\x83\x86.dat", "\x83\x65.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir in, proj;
        MakeTree(in, {{c.File, "data"}});
        std::vector<std::string> args = {"new", in.Path(), proj.Path()};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const auto built = Cli(args);
        const std::string list = ReadFile(proj / "patchlist.xml");
        // Any case with an empty Listed must pass --codepage last, because the expected message
        // takes the code page's name from Options.back().
        if (c.Listed.empty()) {
            EXPECT_EQ(built.Status, ExitFailed);
            EXPECT_EQ(built.Err, "korvane-cli: " + c.File +
                                     ": the name cannot be written in the code page " +
                                     c.Options.back() + "\n");
            // The name never reaches the index.
            EXPECT_EQ(list.find("filename"), std::string::npos);
            continue;
        }
        EXPECT_EQ(built.Status, ExitOk) << built.Err;
        // The index holds the name in the chosen code page's bytes, not the UTF-8 spelling on
        // disk.
        EXPECT_NE(list.find("filename=\"" + c.Listed + "\""), std::string::npos) << list;
        // Read back in the same code page, the entry finds its archive and its original.
        std::vector<std::string> verify = {"verify", proj.Path(), "--input", in.Path()};
        verify.insert(verify.end(), c.Options.begin(), c.Options.end());
        const auto checked = Cli(verify);
        EXPECT_EQ(checked.Status, ExitOk) << checked.Out;
        std::vector<std::string> listArgs = {"list", proj.Path()};
        listArgs.insert(listArgs.end(), c.Options.begin(), c.Options.end());
        // rfind at position 0 tests that the text list starts with the UTF-8 name and a tab, so
        // list converts the name back.
        EXPECT_EQ(Cli(listArgs).Out.rfind(c.File + "\t", 0), 0u);
    }
    TempDir in, proj;
    // An unknown code page is a usage error.
    const auto unknown = Cli({"new", in.Path(), proj.Path(), "--codepage", "klingon"});
    EXPECT_EQ(unknown.Status, ExitUsage);
    EXPECT_EQ(unknown.Err, "korvane-cli: Unknown code page \"klingon\"\n");
}

TEST(CliNames, IndexOrderDoesNotFollowTheLocale) {
    TempDir scratch, in;
    MakeTree(in, {{"a-b.dat", "1"},
                  {"a_b.dat", "2"},
                  {"\xC3\xA9.dat", "3"},
                  {"Zeta.dat", "4"},
                  {"zebra.dat", "5"},
                  {"I.dat", "6"},
                  {"\xC4\xB1.dat", "7"}, // dotless i
                  {"\xC3\xA5.dat", "8"}, // å: after z in Swedish
                  {"Aa.dat", "9"},
                  {"ch.dat", "10"},
                  {"B.dat", "11"}});
    std::string first;
    for (const char* locale : {"C", "C.UTF-8", "en_US.UTF-8", "sv_SE.UTF-8", "tr_TR.UTF-8"}) {
        TempDir proj;
        // Every collation-related variable points at the locale under test, and each build goes to
        // a fresh project.
        const std::string env =
            std::string("env LANG=") + locale + " LC_ALL=" + locale + " LC_COLLATE=" + locale;
        const auto r = RunProgram(scratch, env,
                                  "new " + Quote(in.Path()) + " " + Quote(proj.Path()) +
                                      " --codepage utf-8 --quiet");
        ASSERT_EQ(r.Status, 0) << locale << r.Err;
        const std::string list = ReadFile(proj / "patchlist.xml");
        // The first locale's list becomes the reference that every other list must match byte for
        // byte.
        if (first.empty())
            first = list;
        EXPECT_EQ(list, first) << locale;
    }
    // The fixed order itself: English, letter case ignored, ties by bytes.
    std::vector<std::string> names;
    for (size_t at = first.find("filename=\""); at != std::string::npos;
         at = first.find("filename=\"", at + 1))
        names.push_back(first.substr(at + 10, first.find('"', at + 10) - at - 10));
    // zebra.dat precedes Zeta.dat because letter case is ignored and b sorts before t. The å name
    // sits among the a names rather than after z as in Swedish.
    EXPECT_EQ(names, (std::vector<std::string>{"a_b.dat", "a-b.dat", "\xC3\xA5.dat", "Aa.dat",
                                               "B.dat", "ch.dat", "\xC3\xA9.dat", "I.dat",
                                               "\xC4\xB1.dat", "zebra.dat", "Zeta.dat"}));
}

} // namespace
} // namespace korvane::cli::test
