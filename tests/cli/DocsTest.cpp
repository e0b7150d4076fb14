// The manual page and the bash completion against the one option table, each command's
// --help: an option added to a command and forgotten in either fails here.
#include "CliTestUtil.h"

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>

namespace korvane::cli::test {
namespace {

using Names = std::set<std::string>;

Names Commands() {
    // Reads the top-level help. Parsing starts right after "Subcommands:\n", which is 13
    // characters, hence start + 13, and stops at the first empty line. Each line there is indented
    // by two spaces, and the name ends at the next space.
    const std::string help = Cli({"--help"}).Out;
    Names commands;
    const size_t start = help.find("Subcommands:\n");
    std::istringstream lines(help.substr(start + 13));
    for (std::string line; std::getline(lines, line) && !line.empty();)
        commands.insert(line.substr(2, line.find(' ', 2) - 2));
    return commands;
}

// command -> its long options, from its --help.
std::map<std::string, Names> OptionTable() {
    std::map<std::string, Names> table;
    // Matches a help line that begins with two spaces, an optional short form such as "-q,", then
    // the long option, so "  -q,--quiet ..." yields "--quiet".
    const std::regex option(R"(^  (?:-\w,)?(--[a-z][a-z-]*))");
    for (const auto& command : Commands()) {
        std::istringstream lines(Cli({command, "--help"}).Out);
        for (std::string line; std::getline(lines, line);)
            if (std::smatch m; std::regex_search(line, m, option))
                table[command].insert(m[1]);
    }
    return table;
}

// The commands that take each option.
std::map<std::string, Names> CommandsOf(const std::map<std::string, Names>& table) {
    // Inverts the table, mapping each option to every command whose help lists it.
    std::map<std::string, Names> of;
    for (const auto& [command, options] : table)
        for (const auto& o : options)
            of[o].insert(command);
    return of;
}

// One paragraph of the manual source: a head line starting with '*' and the tab-indented lines
// under it.
struct TParagraph {
    std::string Head; // the line that names the option or the variables
    std::string Text;
    Names Commands; // from its last line: "Commands: *a*, *b*." or "Every command."
    // True only when a commands line was found in the paragraph.
    bool Listed = false;
};

// The paragraphs of one section of the scdoc source.
std::vector<TParagraph> Section(const std::string& page, const std::string& name,
                                const Names& all) {
    const size_t start = page.find("\n# " + name + "\n");
    EXPECT_NE(start, std::string::npos) << name;
    // Skips the "\n# " of the heading and stops at the next heading; with none, the section runs
    // to the end of the page.
    const std::string text = page.substr(start + 3, page.find("\n# ", start + 3) - start - 3);
    std::vector<TParagraph> paragraphs;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Lines before the first head, and lines starting with neither '*' nor a tab, are ignored.
        if (line.rfind("*", 0) == 0) {
            paragraphs.push_back({line, "", {}, false});
        } else if (line.rfind("\t", 0) == 0 && !paragraphs.empty()) {
            TParagraph& p = paragraphs.back();
            p.Text += line + "\n";
            if (line == "\tEvery command.") {
                p.Commands = all;
                p.Listed = true;
            } else if (line.rfind("\tCommands: ", 0) == 0) {
                p.Listed = true;
                const std::regex word(R"(\*([a-z]+)\*)");
                for (std::sregex_iterator it(line.begin(), line.end(), word), end; it != end; ++it)
                    p.Commands.insert((*it)[1]);
            }
        }
    }
    return paragraphs;
}

// Joins a sorted set with a space after each name, the same shape the completion script prints, so
// two sets compare and print as one string.
std::string Shown(const Names& names) {
    std::string text;
    for (const auto& n : names)
        text += n + " ";
    return text;
}

TEST(CliDocs, ManualPageListsEachOptionForTheCommandsThatTakeIt) {
    const auto table = OptionTable();
    const Names all = Commands();
    // A floor on the count stops a help parse that found nothing from passing every later check
    // with nothing to check.
    ASSERT_GE(all.size(), 10u);
    const std::string page = ReadFile(KORVANE_SOURCE_DIR "/docs/man/korvane-cli.1.scd");
    const auto commandsOf = CommandsOf(table);
    Names described;
    for (const auto& p : Section(page, "OPTIONS", all)) {
        const std::regex longName(R"(\*(--[a-z][a-z-]*)\*)");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(p.Head, m, longName)) << p.Head;
        const std::string option = m[1];
        described.insert(option);
        if (!commandsOf.count(option))
            continue; // --version: before any command
        EXPECT_TRUE(p.Listed) << option << " does not end with the commands that take it";
        // Both sides come from sets, so the order in the page does not matter, only which commands
        // are listed.
        EXPECT_EQ(Shown(p.Commands), Shown(commandsOf.at(option))) << option;
    }
    // The other direction: every option that some command takes must have a paragraph.
    for (const auto& [option, commands] : commandsOf)
        EXPECT_TRUE(described.count(option)) << option << " is not in the manual page";

    // Variables that --shard auto reads are for the commands that take --shard.
    for (const auto& p : Section(page, "ENVIRONMENT", all)) {
        EXPECT_TRUE(p.Listed) << p.Head;
        // commandsOf.at throws if no command takes --shard, which fails the test.
        if (p.Text.find("*--shard auto*") != std::string::npos)
            EXPECT_EQ(Shown(p.Commands), Shown(commandsOf.at("--shard"))) << p.Head;
    }
}

// Options every user expects are spelt alike on the commands that make, change and read
// projects.
TEST(CliDocs, CommonOptionsOnEveryProjectCommand) {
    const Names ten = {"new",   "add",  "list", "delete", "verify",
                       "merge", "plan", "sync", "diff",   "prune"};
    const std::map<std::string, Names> takers = {
        {"--json", ten},
        {"--wait", ten},
        {"--codepage", ten},
        {"--quiet", {"new", "add", "sync", "delete", "verify", "merge", "prune"}},
        {"--dry-run", {"sync", "prune"}},
    };
    const auto commandsOf = CommandsOf(OptionTable());
    for (const auto& [option, commands] : takers) {
        // Only takers among the ten are compared, so other commands may take the same options
        // without failing.
        Names among;
        for (const auto& command : commandsOf.at(option))
            if (ten.count(command))
                among.insert(command);
        EXPECT_EQ(Shown(among), Shown(commands)) << option;
    }
    // The short names are the same everywhere too.
    for (const auto& command : ten) {
        const std::string help = Cli({command, "--help"}).Out;
        // An option that appears in a command's help must carry the same short name there.
        if (help.find("--quiet") != std::string::npos)
            EXPECT_NE(help.find("-q,--quiet"), std::string::npos) << command;
        if (help.find("--dry-run") != std::string::npos)
            EXPECT_NE(help.find("-n,--dry-run"), std::string::npos) << command;
    }
}

TEST(CliDocs, CompletionOffersEachCommandsOptions) {
    const char* bashCompletion = "/usr/share/bash-completion/bash_completion";
    if (!fs::exists(bashCompletion)) {
        // Without bash-completion the test skips, but fails when CI is set in the environment.
        if (std::getenv("CI"))
            FAIL() << "bash-completion is not installed";
        GTEST_SKIP() << "bash-completion is not installed";
    }
    TempDir dir;
    const std::string script = dir / "complete.sh";
    // The script fakes completing "korvane-cli <command> --" with the cursor after "--", the word
    // at index 2. It calls the completion function with the command name, the current word and the
    // previous word, and prints the sorted offers joined by spaces.
    WriteFile(script, "source " + std::string(bashCompletion) +
                          "\nsource '" KORVANE_SOURCE_DIR "/packaging/korvane-cli.bash'\n"
                          "COMP_WORDS=(korvane-cli \"$1\" --); COMP_CWORD=2\n"
                          "COMP_LINE=\"korvane-cli $1 --\"; COMP_POINT=${#COMP_LINE}\n"
                          "_korvane_cli korvane-cli -- \"$1\"\n"
                          "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '\n");
    for (const auto& [command, options] : OptionTable()) {
        std::string offered;
        // The command name is the script's first argument and fills $1 in COMP_WORDS and
        // COMP_LINE.
        FILE* pipe = popen(("bash '" + script + "' " + command).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[4096];
        while (const size_t n = fread(buffer, 1, sizeof buffer, pipe))
            offered.append(buffer, n);
        // The script's exit status, returned by pclose, must be 0.
        EXPECT_EQ(pclose(pipe), 0);
        // The offers must equal the long options in the command's --help, no more and no fewer.
        EXPECT_EQ(offered, Shown(options)) << command;
    }
}

} // namespace
} // namespace korvane::cli::test
