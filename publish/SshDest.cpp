#include "publish/SshDest.h"

#include "model/Exception.h"
#include "model/FileUtils.h"
#include "model/WholeNumber.h"
#include "publish/DestLock.h"
#include "publish/FolderFiles.h"
#include "publish/Publish.h"
#include "publish/PublishRecord.h"
#include "publish/Releases.h"

#include <algorithm>
#include <cstdlib>

namespace korvane {

namespace {

// The exit status flock gives when another run holds the destination.
constexpr int InUseStatus = 75;

std::string Trimmed(std::string text, const std::string& script) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text.empty() ? "the command failed: " + script : text;
}

// Runs in the destination folder under the lock; "end" closes the report, then the session
// waits for its input to close.
std::string StateScript(bool details) {
    std::string script = "echo locked\n"
                         "[ -e patchlist.xml ] && echo flat\n"
                         "l=$(readlink current 2>/dev/null) && echo \"live $l\"\n"
                         "for d in releases/*; do [ -d \"$d\" ] && [ ! -L \"$d\" ] && "
                         "echo \"release ${d#releases/}\"; done\n"
                         "if [ -f .korvane-publish ]; then echo \"record $(wc -c < "
                         ".korvane-publish)\"; cat .korvane-publish; fi\n"
                         "if [ -n \"$l\" ] && [ -f \"$l/patchlist.xml\" ]; then echo \"index "
                         "$(wc -c < \"$l/patchlist.xml\")\"; cat \"$l/patchlist.xml\"; fi\n"
                         "if [ -f patchlist.xml ]; then echo \"flatindex $(wc -c < "
                         "patchlist.xml)\"; cat patchlist.xml; fi\n";
    if (details)
        script += "for d in releases/*; do [ -d \"$d\" ] && [ ! -L \"$d\" ] || continue\n"
                  "  echo \"bytes $(find \"$d\" -type f -exec ls -ln {} + | awk '{s+=$5} END "
                  "{print s+0}') ${d#releases/}\"\n"
                  "  [ -f \"$d/patchlist.xml\" ] && echo \"rindex $(wc -c < "
                  "\"$d/patchlist.xml\") ${d#releases/}\" && cat \"$d/patchlist.xml\"\n"
                  "done\n";
    return script + "echo end\nexec cat >/dev/null\n";
}

} // namespace

TRemote::TRemote(const TSshTarget& target, const std::string& sshCommand)
    : FTarget(target), FSsh(SshArguments(sshCommand)) {}

std::string TRemote::Run(const std::string& script, std::string_view input) const {
    const std::string command = "cd " + Path() + " && " + script;
    const TProcessResult result = RunProcess(Argv(command), input);
    if (result.Status != 0)
        throw Exception("On " + FTarget.Host + ": " + Trimmed(result.Err, command));
    return result.Out;
}

std::vector<std::string> TRemote::Argv(const std::string& script) const {
    std::vector<std::string> argv = FSsh;
    argv.push_back(FTarget.Host);
    argv.push_back(script); // ssh hands it to the login shell: every path in it is quoted
    return argv;
}

std::string TRemote::Path(std::string_view relative) const {
    return ShellQuote(FTarget.Path + std::string(relative));
}

std::string TRemote::SshCommandLine() const {
    std::string line;
    for (const auto& word : FSsh)
        line += (line.empty() ? "" : " ") + word;
    return line;
}

TSshSession::TSshSession(const TRemote& remote, bool wait, bool details)
    : FProcess(remote.Argv("mkdir -p " + remote.Path(ReleasesFolder) + " && cd " + remote.Path() +
                           " && exec flock " +
                           (wait ? std::string() : "-n -E " + std::to_string(InUseStatus) + " ") +
                           DestLockName + " sh -c " + ShellQuote(StateScript(details)))) {
    const std::string where = remote.Where();
    if (FProcess.ReadLine() != "locked") {
        if (FProcess.Finish() == InUseStatus)
            throw EPublishInUse("\"" + where + "\" is in use by another publish");
        throw Exception("On " + remote.Target().Host + ": cannot lock " + remote.Target().Path +
                        ": " + FProcess.ErrorText());
    }
    for (std::string line = FProcess.ReadLine(); line != "end"; line = FProcess.ReadLine()) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        // "N NAME": a count, then the rest of the line.
        const size_t gap = value.find(' ');
        const auto count = ParseWhole<uint64_t>(std::string_view(value).substr(0, gap)).value_or(0);
        const std::string name = gap == std::string::npos ? "" : value.substr(gap + 1);
        if (key == "flat")
            State.Flat = true;
        else if (key == "live")
            State.Live = ExtractFileName(value);
        else if (key == "release")
            State.Ids.push_back(value);
        else if (key == "record")
            State.RecordText = FProcess.ReadBytes(count);
        else if (key == "index") {
            State.LiveIndex = FProcess.ReadBytes(count);
            State.LiveCrc = BytesCrc32(State.LiveIndex);
        } else if (key == "flatindex") {
            State.FlatIndex = FProcess.ReadBytes(count);
            State.FlatCrc = BytesCrc32(State.FlatIndex);
        } else if (key == "bytes")
            State.Bytes[name] = static_cast<int64_t>(count);
        else if (key == "rindex")
            State.Indexes[name] = FProcess.ReadBytes(count);
        else
            throw Exception("On " + remote.Target().Host + ": the state of " +
                            remote.Target().Path + " cannot be read: " + FProcess.ErrorText());
    }
    std::sort(State.Ids.begin(), State.Ids.end());
}

std::function<void(std::string_view)> CountArchivesSent(TPublishReport& report,
                                                        const TPublishHooks& hooks) {
    return [&report, &hooks](std::string_view line) {
        if (!line.ends_with(".lzma"))
            return;
        const int64_t bytes = ParseWhole<int64_t>(line.substr(0, line.find(' '))).value_or(0);
        ++report.CopiedFiles;
        report.CopiedBytes += bytes;
        if (hooks.Progress)
            hooks.Progress(bytes);
        if (hooks.ArchiveDone)
            hooks.ArchiveDone();
    };
}

void WriteRemoteRecord(const TRemote& remote, const std::string& text) {
    remote.Run("cat > .korvane-publish.tmp && mv -f .korvane-publish.tmp " +
                   std::string(PublishRecordName),
               text);
}

std::optional<TPublishRecord> RemoteRecord(const TRemote& remote, const TSshState& state) {
    if (state.RecordText.empty())
        return std::nullopt;
    try {
        return ParsePublishRecord(state.RecordText);
    } catch (const std::exception& e) {
        throw EPublishRefused(remote.Where() + PublishRecordName + ": " + e.what());
    }
}

} // namespace korvane
