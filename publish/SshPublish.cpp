/*
 * Parses [USER@]HOST:PATH destinations and tells them from local paths, and builds the shell words
 * the SSH code sends: single-quoted arguments for the server's POSIX shell and the local ssh
 * command line split as rsync splits its -e. ParseSshTarget and IsRemoteDestination apply the same
 * test for remote text, so a string one calls remote the other parses.
 */
#include "publish/SshPublish.h"

#include <stdexcept>

namespace korvane {

std::optional<TSshTarget> ParseSshTarget(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        text.substr(0, colon).find('/') != std::string_view::npos)
        return std::nullopt;
    TSshTarget target;
    target.Host = text.substr(0, colon);
    target.Path = text.substr(colon + 1);
    // Kept whole for the error messages, since Host and Path are cut from it.
    const std::string shown(text);
    // ssh and rsync would read "-oProxyCommand=..." as an option, whatever follows it.
    if (target.Host[0] == '-' || target.Host.find_first_of(" \t\n\r'\"\\") != std::string::npos)
        throw std::invalid_argument("\"" + shown + "\": not a host name");
    // rsync reads HOST::PATH as its daemon's module, ssh never sees it.
    if (target.Path.starts_with(':'))
        throw std::invalid_argument("\"" + shown +
                                    "\": rsync daemon addresses (HOST::MODULE) are not supported");
    if (target.Path.empty())
        throw std::invalid_argument("\"" + shown + "\": no folder after the ':' (write " +
                                    target.Host + ":. for the login's home folder)");
    // The remote shell expands "~/" to the login's home folder, where relative paths start.
    if (target.Path == "~")
        target.Path = ".";
    else if (target.Path.starts_with("~/"))
        target.Path.erase(0, 2);
    else if (target.Path.starts_with('~'))
        throw std::invalid_argument("\"" + shown +
                                    "\": another user's home folder (~USER) is not supported");
    // Reached when the path was "~/" alone, now erased to nothing: "host:~/" ends as "./".
    if (target.Path.empty())
        target.Path = ".";
    // Always ends in '/', so "host:~/games" becomes "games/" and names can be appended directly.
    if (target.Path.back() != '/')
        target.Path += '/';
    return target;
}

bool IsRemoteDestination(std::string_view text) {
    const size_t colon = text.find(':');
    return colon != std::string_view::npos && colon != 0 &&
           text.substr(0, colon).find('/') == std::string_view::npos;
}

std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        // Closes the quote, adds an escaped quote, reopens: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::vector<std::string> SshArguments(const std::string& sshCommand) {
    // As rsync splits its -e: words at spaces, '...' and "..." keep spaces, a quote doubled
    // inside its own quotes is one quote character.
    const std::string text = sshCommand.empty() ? std::string("ssh") : sshCommand;
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        char quote = 0;
        for (; i < text.size() && (quote || text[i] != ' '); ++i) {
            const char c = text[i];
            // A quote character of the other kind inside an open quote falls through and is kept
            // literally, so "it's" gives it's.
            if (c == '\'' || c == '"') {
                if (!quote) {
                    quote = c;
                    continue;
                }
                if (c == quote) {
                    // A doubled closing quote inside its own quotes is one character: 'a''b' gives
                    // a'b; ssh -p "2 2" gives ssh, -p, 2 2.
                    if (i + 1 < text.size() && text[i + 1] == quote) {
                        word += c;
                        ++i;
                    } else {
                        quote = 0;
                    }
                    continue;
                }
            }
            word += c;
        }
        if (quote)
            throw std::invalid_argument("--ssh-command: a quote is not closed: " + text);
        words.push_back(std::move(word));
    }
    // Reached when the command is only spaces.
    if (words.empty())
        throw std::invalid_argument("--ssh-command is empty");
    return words;
}

} // namespace korvane
