/*
 * Checks that the command-line program fails with one diagnostic line on standard error and the
 * expected exit status, both through an in-process call and through the built executable. A table
 * of cases pairs arguments and an optional patchlist with the exact stderr text. Placeholders in
 * both are replaced with fresh temporary folders before each run. Each case also proves that the
 * failing command printed nothing on stdout, created no folder and left the patchlist exactly as
 * written. Separate tests check --help on five commands and the exit statuses seen from the shell.
 */
#include "CliTestUtil.h"

namespace korvane::cli::test {
namespace {

// Wraps one archive element in a minimal list with CRLF line breaks, so each case only has to
// spell out the attributes under test.
std::string ListFile(const std::string& attributes) {
    return "\r\n<list>\r\n\t<archive " + attributes + "/>\r\n</list>";
}

struct ErrorCase {
    const char* Name;
    std::vector<std::string> Args; // "@" stands for a project folder, "%" for an input folder
    std::string List;              // patchlist.xml of the project; none when empty
    int Status;
    std::string Err; // the whole of stderr; '@' is the project folder; "..." ends a prefix
};

TEST(CliErrors, OneLineAndTheExitStatus) {
    // Eight-digit hexadecimal checksum and original values; the trailing blank lets a size
    // attribute be appended directly, as in good + "size=...".
    const std::string good = "filename=\"a.dat\" checksum=\"0000000A\" original=\"0000000B\" ";
    const std::vector<ErrorCase> cases = {
        {"missing folder",
         {"list", "/no/such/folder"},
         "",
         2,
         "korvane-cli: Folder \"/no/such/folder\" does not exist\n"},
        {"no list",
         {"list", "@"},
         "",
         2,
         "korvane-cli: Folder \"@\" holds no project (no patchlist.xml); usage: korvane-cli "
         "list [OPTIONS] PROJECT\n"},
        {"add needs a list",
         {"add", "@", "%"},
         "",
         2,
         "korvane-cli: Folder \"@\" holds no project (no patchlist.xml); usage: korvane-cli "
         "add [OPTIONS] PROJECT INPUT\n"},
        {"malformed list",
         {"verify", "@"},
         "\r\n<list><archive filename=\"a\"</list>",
         2,
         "korvane-cli: ..."},
        {"checksum not hexadecimal",
         {"list", "@"},
         ListFile("filename=\"a.dat\" checksum=\"xyz\" original=\"0\" size=\"1\""),
         2,
         "korvane-cli: '$xyz' is not a valid integer value for \"checksum\" of the entry "
         "\"a.dat\" in \"@patchlist.xml\"\n"},
        {"original too long",
         {"delete", "@", "a.dat"},
         ListFile("filename=\"a.dat\" checksum=\"0\" original=\"123456789\" size=\"1\""),
         2,
         "korvane-cli: '$123456789' is not a valid integer value for \"original\" of the entry "
         "\"a.dat\" in \"@patchlist.xml\"\n"},
        {"size absent",
         {"list", "@"},
         ListFile("filename=\"a.dat\" checksum=\"0\" original=\"0\""),
         2,
         "korvane-cli: '' is not a valid integer value for \"size\" of the entry "
         "\"a.dat\" in \"@patchlist.xml\"\n"},
        {"size with trailing blank",
         {"add", "@", "%"},
         ListFile(good + "size=\"12 \""),
         2,
         "korvane-cli: '12 ' is not a valid integer value for \"size\" of the entry "
         "\"a.dat\" in \"@patchlist.xml\"\n"},
        {"level not a number",
         {"new", "%", "@new", "--level", "two"},
         "",
         2,
         "korvane-cli: 'two' is not a valid integer value\n"},
        {"level too high",
         {"new", "%", "@new", "--level", "6"},
         "",
         2,
         "korvane-cli: --level must be between 1 and 5, not 6\n"},
        {"level zero",
         {"add", "@", "%", "-l", "0"},
         ListFile(good + "size=\"1\""),
         2,
         "korvane-cli: --level must be between 1 and 5, not 0\n"},
        {"jobs zero",
         {"verify", "@", "--jobs", "0"},
         ListFile(good + "size=\"1\""),
         2,
         "korvane-cli: --jobs must be between 1 and 256, not 0\n"},
        {"jobs fraction",
         {"new", "%", "@new", "-j", "1.5"},
         "",
         2,
         "korvane-cli: '1.5' is not a valid integer value\n"},
        {"no command", {}, "", 2, "korvane-cli: ..."},
        {"unknown command", {"build", "%"}, "", 2, "korvane-cli: ..."},
        {"missing argument",
         {"delete", "@"},
         ListFile(good + "size=\"1\""),
         2,
         "korvane-cli: NAME is required\n"},
        {"empty list prints nothing", {"list", "@"}, "\r\n<list/>", 0, ""},
    };
    // Except for the empty-list case, every case expects status 2. Hexadecimal fields are quoted
    // with a '$' before the rejected text, while size is quoted exactly as written.
    for (const auto& c : cases) {
        // The loop body is shared by all cases, so each failure is tagged with the case's name.
        SCOPED_TRACE(c.Name);
        // Fresh folders for each case, so a case that wrongly writes something cannot affect the
        // next one.
        TempDir proj, in;
        if (!c.List.empty())
            WriteFile(proj / "patchlist.xml", c.List);
        std::vector<std::string> args;
        for (const auto& a : c.Args)
            args.push_back(a[0] == '@' ? proj.Path() + a.substr(1) : a == "%" ? in.Path() : a);
        const auto r = Cli(args);
        EXPECT_EQ(r.Status, c.Status);
        EXPECT_EQ(r.Out, "");
        std::string expected = c.Err;
        // Only the first '@' is replaced, and every message here names the project at most once.
        // For "@patchlist.xml" the result is the project path directly followed by patchlist.xml.
        if (auto at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, proj.Path());
        // For a prefix case such as "korvane-cli: ...", trimmed to "korvane-cli: ", the wording is
        // left free. Stderr must still start with the prefix, hold exactly one newline and end
        // with it, so it is a single line.
        if (expected.size() >= 3 && expected.substr(expected.size() - 3) == "...") {
            expected.resize(expected.size() - 3);
            EXPECT_EQ(r.Err.substr(0, expected.size()), expected) << r.Err;
            EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
            EXPECT_EQ(r.Err.back(), '\n');
        } else {
            EXPECT_EQ(r.Err, expected);
        }
        // Nothing was created or rewritten.
        EXPECT_FALSE(fs::exists(proj / "new"));
        if (!c.List.empty()) {
            EXPECT_EQ(ReadFile(proj / "patchlist.xml"), c.List);
        }
    }
}

TEST(CliErrors, HelpOnEveryCommand) {
    // Each listed command must accept --help, exit with 0 and print its usage on standard output.
    for (const char* command : {"new", "add", "list", "delete", "verify"}) {
        const auto r = Cli({command, "--help"});
        EXPECT_EQ(r.Status, 0) << command;
        EXPECT_NE(r.Out.find("Usage:"), std::string::npos) << command;
    }
}

TEST(CliErrors, TheProgramItself) {
    // Exit statuses through main(), and no progress line when stderr is not a terminal.
    TempDir dir;
    WriteFile(dir / "in\\a.dat", "abc");
    const std::string exe = KORVANE_CLI_PATH;
    const std::string err = dir / "err.txt";
    // Runs the executable through the shell, so main()'s real exit status and stream handling are
    // seen. Stderr goes to err.txt, which each run replaces, and stdout is discarded.
    auto run = [&](const std::string& args) {
        const int status = std::system((exe + " " + args + " 2>'" + err + "' >/dev/null").c_str());
        // std::system returns a wait status. WEXITSTATUS gives the exit code only when the process
        // exited normally; otherwise the lambda returns -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("new '" + (dir / "in") + "' '" + (dir / "proj") + "'"), 0);
    // Stderr is a file here, not a terminal, so an empty file shows that the build wrote no
    // progress line.
    EXPECT_EQ(ReadFile(err), "");
    EXPECT_EQ(run("verify '" + (dir / "proj") + "'"), 0);
    EXPECT_EQ(run("list '" + (dir / "missing") + "'"), 2);
    EXPECT_EQ(ReadFile(err), "korvane-cli: Folder \"" + (dir / "missing") + "\" does not exist\n");
    // Removing a built archive makes verify exit with 1, a failed check, unlike the usage status 2
    // seen for the missing folder.
    std::filesystem::remove(dir / "proj\\a.dat.lzma");
    EXPECT_EQ(run("verify '" + (dir / "proj") + "'"), 1);
}

} // namespace
} // namespace korvane::cli::test
