#include "cli/ArgumentCheck.h"

#include "cli/Commands.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>

namespace korvane::cli {

namespace {

// Edits between a and b, a swap of two neighbours counting as one (optimal string alignment).
size_t Distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Quoted(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i ? i + 1 == names.size() ? " or '" : ", '" : "'") + names[i] + "'";
    return text;
}

// "unknown option '--levle' for new; did you mean '--level'? See 'korvane-cli new --help'."
[[noreturn]] void Unknown(const std::string& what, const std::string& word, const std::string& of,
                          const std::vector<std::string>& known, const std::string& help) {
    std::string text = what + " '" + word + "'" + of;
    if (const auto close = CloseNames(word, known); !close.empty())
        text += "; did you mean " + Quoted(close) + "?";
    else
        text += ".";
    throw TUsageError(text + " See '" + help + "'.");
}

struct TOptionName {
    std::string Name; // "-j" or "--jobs"
    bool TakesValue = false;
};

std::vector<TOptionName> OptionNames(const CLI::App& command) {
    std::vector<TOptionName> names;
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_positional())
            continue;
        const bool value = option->get_items_expected_max() > 0; // flags take none
        for (const auto& s : option->get_snames())
            names.push_back({"-" + s, value});
        for (const auto& l : option->get_lnames())
            names.push_back({"--" + l, value});
    }
    return names;
}

const TOptionName* Find(const std::vector<TOptionName>& names, const std::string& name) {
    const auto it = std::find_if(names.begin(), names.end(),
                                 [&](const TOptionName& known) { return known.Name == name; });
    return it == names.end() ? nullptr : &*it;
}

// The options of one command line, from first on; a name that command does not know raises.
void CheckOptions(const CLI::App& command, const std::string& help, int first, int argc,
                  const char* const* argv) {
    const std::vector<TOptionName> names = OptionNames(command);
    std::vector<std::string> known;
    for (const auto& n : names)
        known.push_back(n.Name);
    auto unknown = [&](const std::string& name) {
        Unknown("unknown option", name, command.get_parent() ? " for " + command.get_name() : "",
                known, help);
    };
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            return; // the rest are positional, even when they start with '-'
        if (arg.size() < 2 || arg[0] != '-')
            continue;
        if (arg[1] == '-') {
            const size_t equals = arg.find('=');
            const TOptionName* option = Find(names, arg.substr(0, equals));
            if (!option)
                unknown(arg.substr(0, equals));
            if (option->TakesValue && equals == std::string::npos)
                ++i;
            continue;
        }
        // Short options: "-qf" sets two flags, "-j4" and "-j 4" give a value.
        for (size_t k = 1; k < arg.size(); ++k) {
            const TOptionName* option = Find(names, std::string("-") + arg[k]);
            if (!option)
                unknown(std::string("-") + arg[k]);
            if (option->TakesValue) {
                if (k + 1 == arg.size())
                    ++i;
                break;
            }
        }
    }
}

} // namespace

std::vector<std::string> CloseNames(const std::string& word,
                                    const std::vector<std::string>& known) {
    const std::string typed = Lower(word);
    // "-V" for "--version": a letter of its own, in the other case.
    const bool letter = typed.size() == 2 && typed[0] == '-' && typed[1] != '-';
    // A single letter is too short to guess from by edits.
    const size_t limit = typed.size() <= 2 ? 0 : typed.size() <= 4 ? 1 : 2;
    size_t best = limit + 1;
    std::vector<std::string> close;
    for (const auto& name : known) {
        size_t distance = Distance(typed, Lower(name));
        if (letter && name.size() > 2 && name[1] == '-' && Lower(name)[2] == typed[1])
            distance = 0;
        if ((distance == 0 && name == word) || distance > limit)
            continue;
        if (distance < best) {
            best = distance;
            close.clear();
        }
        if (distance == best && std::find(close.begin(), close.end(), name) == close.end())
            close.push_back(name);
    }
    return close;
}

void CheckArguments(const CLI::App& app, int argc, const char* const* argv) {
    const std::string program = app.get_name();
    // Options before the command: only the program's own (--help, --version).
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && std::string(argv[i]) != "--"; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "--version")
            return; // the parser answers these, whatever follows
        CheckOptions(app, program + " --help", i, i + 1, argv);
    }
    if (i >= argc || std::string(argv[i]) == "--")
        return; // the parser says a command is required
    const std::string word = argv[i];
    std::vector<std::string> commands;
    const CLI::App* command = nullptr;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        commands.push_back(sub->get_name());
        if (sub->get_name() == word)
            command = sub;
    }
    if (!command)
        Unknown("unknown command", word, "", commands, program + " --help");
    CheckOptions(*command, program + " " + word + " --help", i + 1, argc, argv);
}

} // namespace korvane::cli
