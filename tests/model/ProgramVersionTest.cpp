/*
 * Checks the program's version text and the command-line tests for --version and --help. The
 * version must be three dot-separated numbers, and the version line is the program name, a blank
 * and that text. Each option counts only when it appears whole and before a "--" argument;
 * prefixes, "=value" forms and single-dash spellings do not count, apart from -h for help.
 */
#include "model/ProgramVersion.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace korvane {
namespace {

// The same version text is joined to whatever program name is passed, so the CLI and the window
// print matching lines.
TEST(ProgramVersion, ThreeNumbersAndTheProgramName) {
    const std::string version{ProgramVersion()};
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+)"))) << version;
    EXPECT_EQ(VersionLine("korvane"), "korvane " + version);
    EXPECT_EQ(VersionLine("korvane-cli"), "korvane-cli " + version);
}

TEST(ProgramVersion, AskedForOnlyByTheWholeOptionBeforeTheEnd) {
    struct Case {
        std::vector<const char*> Args; // after the program name
        bool Asks;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{"--version"}, true},
        {{"/srv/patch", "--version"}, true},
        {{"--version", "--"}, true},
        {{"--", "--version"}, false}, // a project folder named "--version"
        {{"--versions"}, false},
        {{"-version"}, false},
        {{"--version=1"}, false},
        {{"-v"}, false},
        {{"version"}, false},
    };
    for (const auto& c : cases) {
        // argv[0] is the program name, so a case lists only the arguments after it, while argc
        // counts the whole vector.
        std::vector<const char*> argv{"korvane"};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        std::string shown;
        for (const char* a : c.Args)
            shown += std::string(a) + ' ';
        EXPECT_EQ(AsksForVersion(int(argv.size()), argv.data()), c.Asks) << shown;
    }
}

TEST(ProgramVersion, HelpAskedForLikeTheVersion) {
    const std::vector<std::pair<std::vector<const char*>, bool>> cases = {
        {{"--help"}, true},        {{"-h"}, true},          {{"/srv/patch", "-h"}, true},
        {{"--", "--help"}, false}, {{"-help"}, false},      {{"--help=1"}, false},
        {{"-hx"}, false},          {{"/srv/patch"}, false},
    };
    for (const auto& [args, asks] : cases) {
        std::vector<const char*> argv{"korvane"};
        argv.insert(argv.end(), args.begin(), args.end());
        // The last argument tells a failing case apart; every case has at least one argument, so
        // back() is always valid.
        EXPECT_EQ(AsksForHelp(int(argv.size()), argv.data()), asks) << args.back();
    }
}

} // namespace
} // namespace korvane
