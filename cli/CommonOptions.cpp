/*
 * Registers the options that several commands share on a CLI11 command, binding each to a field
 * the caller owns, and turns their raw text into checked values after the parse. The Add functions
 * run while a command is declared. CheckCodePage, ReadExcludeFiles and the Parse functions run
 * once CLI11 has filled the fields, and they report bad input as TUsageError. Job and level counts
 * arrive as text, so an empty value can select the default.
 */
#include "cli/CommonOptions.h"

#include "cli/Commands.h"
#include "model/CodePage.h"
#include "model/WholeNumber.h"
#include "workers/ArchiveFormat.h"
#include "workers/WorkPool.h"

#include <CLI/CLI.hpp>

namespace korvane::cli {

namespace {

// Upper bound that ParseJobs accepts for --jobs: "256" passes and "300" is refused.
constexpr int MaxJobs = 256;

} // namespace

void AddPositional(CLI::App& command, const char* name, std::string& value, const char* text) {
    // required() makes the parse fail when the argument is absent; option_text(" ") keeps the help
    // line to the name alone, without a type hint.
    command.add_option(name, value, text)->required()->option_text(" ");
}

void AddPositional(CLI::App& command, const char* name, std::vector<std::string>& values,
                   const char* text) {
    // The vector form takes one or more values, and required() demands at least one.
    command.add_option(name, values, text)->required()->option_text(" ");
}

void AddWait(CLI::App& command, bool& wait) {
    command.add_flag("--wait", wait, "Wait while another run uses the project instead of failing");
}

void AddDestWait(CLI::App& command, bool& wait) {
    command.add_flag("--wait", wait,
                     "Wait while another run uses the project or another publish DEST instead "
                     "of failing");
}

void AddCodePage(CLI::App& command, std::string& codePage) {
    command
        .add_option("--codepage", codePage,
                    std::string("Code page of the names in patchlist.xml, as the client reads "
                                "them (default: ") +
                        TCodePage::Default + "; utf-8 keeps file-system names as they are)")
        ->option_text("NAME");
}

void AddJson(CLI::App& command, bool& json, const char* text) {
    command.add_flag("--json", json, text);
}

void AddQuiet(CLI::App& command, bool& quiet, const char* text) {
    command.add_flag("-q,--quiet", quiet, text);
}

void AddVerbose(CLI::App& command, bool& verbose) {
    command.add_flag("-v,--verbose", verbose,
                     "Name every file left out, not one line per folder and reason");
}

void AddForceCodePage(CLI::App& command, bool& force) {
    command.add_flag("-f,--force", force,
                     "Write even when the index's names look written in another code page");
}

void AddJobs(CLI::App& command, std::string& text, const char* help) {
    command.add_option("-j,--jobs", text, help)->option_text("N");
}

std::pair<CLI::Option*, CLI::Option*>
AddExcludes(CLI::App& command, std::vector<std::string>& globs, std::vector<std::string>& files) {
    // allow_extra_args(false) makes each -x take exactly one value, so "-x a b" leaves b to the
    // positionals; more globs need -x repeated.
    auto* glob = command
                     .add_option("-x,--exclude", globs,
                                 "Leave out files and folders whose name matches GLOB "
                                 "(letter case ignored); repeatable")
                     ->option_text("GLOB")
                     ->allow_extra_args(false);
    auto* from = command
                     .add_option("--exclude-from", files,
                                 "Read globs from FILE, one a line ('#' comments); repeatable")
                     ->option_text("FILE")
                     ->allow_extra_args(false);
    return {glob, from};
}

void CheckCodePage(const std::string& codePage) {
    try {
        // Constructing a TCodePage is the whole check; its exception text is rethrown as a usage
        // error.
        TCodePage check(codePage);
    } catch (const std::exception& e) {
        throw TUsageError(e.what());
    }
}

void ReadExcludeFiles(const std::vector<std::string>& files, std::vector<std::string>& globs) {
    // Files are read in the order given, and their globs are appended after those already in
    // globs. A file that cannot be opened raises TUsageError from ReadExcludeFile.
    for (const auto& file : files)
        for (auto& glob : ReadExcludeFile(file))
            globs.push_back(std::move(glob));
}

int ParseNumber(const std::string& text) {
    // An empty optional means the text could not be read as an int, for example "4x".
    const auto value = ParseWhole<int>(text);
    if (!value)
        throw TUsageError("'" + text + "' is not a valid integer value");
    return *value;
}

int ParseLevel(const std::string& text) {
    // An empty text means no value was given, so the default applies without parsing.
    if (text.empty())
        return DefaultLevel;
    const int level = ParseNumber(text);
    // The message quotes the text exactly as the user wrote it.
    if (!IsLevel(level))
        throw TUsageError("--level must be between " + std::to_string(LowestLevel) + " and " +
                          std::to_string(HighestLevel) + ", not " + text);
    return level;
}

int ParseJobs(const std::string& text) {
    if (text.empty())
        return DefaultJobs();
    const int jobs = ParseNumber(text);
    // Both ends are inclusive: "0" and "257" are refused, and "8" gives 8.
    if (jobs < 1 || jobs > MaxJobs)
        throw TUsageError("--jobs must be between 1 and " + std::to_string(MaxJobs) + ", not " +
                          text);
    return jobs;
}

} // namespace korvane::cli
