#include "publish/SshDest.h"

#include "model/Crc32.h"
#include "model/Exception.h"
#include "model/FileUtils.h"
#include "model/WholeNumber.h"
#include "publish/DestLock.h"
#include "publish/FolderFiles.h"
#include "publish/Publish.h"
#include "publish/PublishRecord.h"
#include "publish/Releases.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>

namespace korvane {

namespace {

// The exit status flock gives when another run holds the destination.
constexpr int InUseStatus = 75;
// The exit status when DEST is not there (and the run may not make it).
constexpr int NoFolderStatus = 66;
// The exit status when the folder DEST is to be made in is not there.
constexpr int NoParentStatus = 67;

[[noreturn]] void RefuseLinkOver(const std::string& where) {
    throw EPublishRefused("\"" + where +
                          "\" is a symbolic link; only current may be one in a destination");
}

std::string Trimmed(std::string text, const std::string& script) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text.empty() ? "the command failed: " + script : text;
}

// The largest index read from a server; a patch list of a few hundred thousand entries is
// a few tens of MiB.
constexpr size_t MaxIndexBytes = size_t(256) << 20;

// Runs in the destination folder under the lock. Every item it reports is "KEY LENGTH\n"
// and LENGTH bytes, so that no name or file content can pass for another item; "end" closes
// the report, then the session waits for its input to close.
std::string StateScript(bool details) {
    std::string script =
        "export LC_ALL=C\n"
        "put() { printf '%s %s\\n' \"$1\" \"${#2}\"; printf '%s' \"$2\"; }\n"
        // A file that is there but not a regular one (a link) is named, never read.
        "putfile() { if [ -L \"$2\" ] || { [ -e \"$2\" ] && [ ! -f \"$2\" ]; }; then put odd "
        "\"$1\"; elif [ -f \"$2\" ]; then n=$(wc -c < \"$2\") && "
        "printf '%s %s\\n' \"$1\" $n && head -c $n \"$2\"; fi; }\n"
        "echo locked\n"
        "[ -e patchlist.xml ] && put flat ''\n"
        "[ -L releases ] && put releaseslink ''\n"
        "if [ -L current ]; then l=$(readlink current; echo .); l=${l%.}; l=${l%?}; "
        "put live \"$l\"; fi\n"
        "for d in releases/*; do if [ -L \"$d\" ]; then put linkrelease \"${d#releases/}\"; "
        "elif [ -d \"$d\" ]; then put release \"${d#releases/}\"; fi; done\n"
        "putfile record .korvane-publish\n"
        "case $l in releases/?*) putfile index \"$l/patchlist.xml\";; esac\n"
        "putfile flatindex patchlist.xml\n";
    if (details)
        script += "for d in releases/*; do [ -d \"$d\" ] && [ ! -L \"$d\" ] || continue\n"
                  "  put rname \"${d#releases/}\"\n"
                  "  put rbytes \"$(find \"$d\" -type f -exec ls -ln {} + | awk '{s+=$5} END "
                  "{print s+0}')\"\n"
                  "  putfile rindex \"$d/patchlist.xml\"\n"
                  "done\n";
    // Then the scripts of the run, each framed both ways: "SCRIPT INPUT" lengths and the
    // bytes; "done STATUS OUT ERR" lengths and the bytes. The loop ends with its input.
    return script +
           "echo end\n"
           "t=$(mktemp -d) || exit 1\n"
           "trap 'rm -rf \"$t\"' EXIT\ntrap 'exit 1' HUP INT TERM\n"
           "while IFS=' ' read -r a b; do\n"
           "  head -c \"$a\" > \"$t/s\" && head -c \"$b\" > \"$t/i\" || exit 1\n"
           "  sh \"$t/s\" < \"$t/i\" > \"$t/o\" 2> \"$t/e\"; s=$?\n"
           "  printf 'done %s %s %s\\n' \"$s\" $(($(wc -c < \"$t/o\"))) $(($(wc -c < \"$t/e\")))\n"
           "  cat \"$t/o\" \"$t/e\"\n"
           "done\n";
}

// The folder DEST is made in: never made itself.
std::string ParentOf(const TRemote& remote) {
    const std::string path = remote.Target().Path;
    const std::string parent = ExtractFileDir(path.substr(0, path.size() - 1));
    return parent.empty() ? std::string(path.starts_with('/') ? "/" : ".") : parent;
}

// Makes DEST (Create), else names it missing; takes the lock (a dry run only when its file is
// there: it makes nothing; a listing shared, and only when its file is there or can be made)
// and reports the state.
std::string SessionScript(const TRemote& remote, bool wait, bool details, TSessionMode mode) {
    const std::string dest = remote.Path();
    const std::string state = ShellQuote(StateScript(details));
    // A publish or a dry run reads a missing DEST as an empty one.
    const bool mayBeMissing = mode == TSessionMode::MayBeMissing || mode == TSessionMode::Publish;
    const std::string missing =
        mayBeMissing ? "echo locked; echo 'missing 0'; echo end; exec cat >/dev/null"
                     : "echo 'no such folder' >&2; exit " + std::to_string(NoFolderStatus);
    const std::string create =
        mode != TSessionMode::Create
            ? std::string()
            : "{ [ -d " + dest + " ] || { [ -d " + ShellQuote(ParentOf(remote)) + " ] || exit " +
                  std::to_string(NoParentStatus) + "; mkdir -- " + dest + "; } || exit; } && ";
    const bool listing = mode == TSessionMode::Listing;
    const std::string lockable = mode == TSessionMode::MayBeMissing ? "false"
                                 : listing                          ? "[ -w . ]"
                                                                    : "true";
    return create + "{ [ -d " + dest + " ] || { " + missing + "; }; } && cd " + dest +
           " && if [ -e " + DestLockName + " ] || " + lockable + "; then exec flock " +
           (listing ? "-s " : "") +
           (wait ? std::string() : "-n -E " + std::to_string(InUseStatus) + " ") + DestLockName +
           " sh -c " + state + "; else exec sh -c " + state + "; fi";
}

} // namespace

TRemote::TRemote(const TSshTarget& target, const std::string& sshCommand)
    : FTarget(target), FSsh(SshArguments(sshCommand)),
      FSshText(sshCommand.empty() ? std::string("ssh") : sshCommand) {}

std::string TRemote::Run(const std::string& script, std::string_view input) const {
    const std::string command = "cd " + Path() + " && " + script;
    const TProcessResult result = RunProcess(Argv(command), input);
    if (result.Status != 0)
        throw Exception("On " + FTarget.Host + ": " + Trimmed(result.Err, command));
    return result.Out;
}

std::vector<std::string> TRemote::Argv(const std::string& script) const {
    return FSocket.empty()
               ? SshWith({}, script)
               : SshWith({"-o", "ControlMaster=no", "-o", "ControlPath=" + FSocket}, script);
}

std::vector<std::string> TRemote::SessionArgv(const std::string& script) const {
    return FSocket.empty()
               ? SshWith({}, script)
               : SshWith({"-o", "ControlMaster=yes", "-o", "ControlPath=" + FSocket}, script);
}

bool TRemote::ShareSession(const std::string& socket) {
    // rsync splits its -e at spaces: a path with one (or a quote) is not passed on.
    if (ExtractFileName(FSsh.front()) != "ssh" ||
        socket.find_first_of(" \t\n'\"\\") != std::string::npos)
        return false;
    FSocket = socket;
    return true;
}

std::vector<std::string> TRemote::SshWith(const std::vector<std::string>& options,
                                          const std::string& script) const {
    std::vector<std::string> argv = FSsh;
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--"); // the host is never an option
    argv.push_back(FTarget.Host);
    argv.push_back(script); // ssh hands it to the login shell: every path in it is quoted
    return argv;
}

std::string TRemote::Path(std::string_view relative) const {
    return ShellQuote(FTarget.Path + std::string(relative));
}

std::string TRemote::SshCommandLine() const {
    return FSocket.empty() ? FSshText : FSshText + " -o ControlMaster=no -o ControlPath=" + FSocket;
}

TSshSession::TSshSession(const TRemote& remote, bool wait, bool details, TSessionMode mode)
    : FProcess(remote.SessionArgv(SessionScript(remote, wait, details, mode))),
      FHost(remote.Target().Host) {
    const std::string where = remote.Where();
    const std::string& host = remote.Target().Host;
    if (FProcess.ReadLine() != "locked") {
        const int status = FProcess.Finish();
        if (status == InUseStatus)
            throw EPublishInUse("\"" + where + "\" is in use by another publish");
        if (status == NoFolderStatus)
            throw EPublishRefused("\"" + where + "\" is not a folder");
        if (status == NoParentStatus)
            throw EFCreateError("\"" + where + "\": the folder above it, \"" + host + ":" +
                                ParentOf(remote) + "\", does not exist");
        throw Exception("On " + host + ": cannot lock " + remote.Target().Path + ": " +
                        FProcess.ErrorText());
    }
    auto broken = [&](const std::string& why) {
        return Exception("On " + host + ": the state of " + remote.Target().Path +
                         " cannot be read: " + why);
    };
    std::string release; // the one the details that follow are of
    for (std::string line = FProcess.ReadLine(); line != "end"; line = FProcess.ReadLine()) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const auto size = ParseWhole<uint64_t>(space == std::string::npos
                                                   ? std::string_view{}
                                                   : std::string_view(line).substr(space + 1));
        if (!size)
            throw broken(FProcess.Finish() == 0 ? "\"" + line.substr(0, 40) + "\""
                                                : FProcess.ErrorText());
        const uint64_t limit = key == "record" ? MaxRecordBytes : MaxIndexBytes;
        if (*size > limit)
            throw broken(key == "record"
                             ? RecordTooLarge(where + PublishRecordName, *size)
                             : key + ": " + std::to_string(*size) + " bytes, more than " +
                                   std::to_string(limit >> 20) + " MiB");
        const std::string value = FProcess.ReadBytes(*size);
        if (value.size() != *size)
            throw broken("the report ended early");
        if (key == "missing")
            State.Missing = true;
        else if (key == "odd")
            State.Odd.insert(value);
        else if (key == "flat")
            State.Flat = true;
        else if (key == "releaseslink")
            RefuseLinkOver(where + "releases");
        else if (key == "live") {
            State.HasCurrent = true;
            State.Live = ReleaseOfLink(value, where);
        } else if (key == "release") {
            if (IsReleaseId(value)) // other folders are not releases
                State.Ids.push_back(value);
        } else if (key == "linkrelease") {
            if (IsReleaseId(value))
                RefuseLinkOver(where + ReleasesFolder + value);
        } else if (key == "record")
            State.RecordText = value;
        else if (key == "index") {
            State.LiveIndex = value;
            State.LiveCrc = BytesCrc32(State.LiveIndex);
        } else if (key == "flatindex") {
            State.FlatIndex = value;
            State.FlatCrc = BytesCrc32(State.FlatIndex);
        } else if (key == "rname")
            release = IsReleaseId(value) ? value : std::string();
        else if (key == "rbytes") {
            if (!release.empty())
                State.Bytes[release] = ParseWhole<int64_t>(value).value_or(0);
        } else if (key == "rindex") {
            if (!release.empty())
                State.Indexes[release] = value;
        } else
            throw broken("unknown item \"" + key.substr(0, 40) + "\"");
    }
    std::sort(State.Ids.begin(), State.Ids.end());
    // current may only point to a release that is there as a folder.
    if (!State.Live.empty() && !std::binary_search(State.Ids.begin(), State.Ids.end(), State.Live))
        State.Live.clear(), State.LiveIndex.clear(), State.LiveCrc.reset();
}

std::string TSshSession::Run(const std::string& script, std::string_view input) {
    auto broken = [&](const std::string& why) {
        return Exception("On " + FHost + ": the session ended: " + why);
    };
    if (!FProcess.Write(std::to_string(script.size()) + ' ' + std::to_string(input.size()) + '\n' +
                        script) ||
        !FProcess.Write(input))
        throw broken(FProcess.Finish() == 0 ? "it took no more" : FProcess.ErrorText());
    const std::string line = FProcess.ReadLine();
    // "done STATUS OUT ERR": an output is at most an index and a little more.
    uint64_t sizes[3] = {};
    size_t at = 5;
    bool ok = line.starts_with("done ");
    for (auto& size : sizes) {
        const size_t end = ok ? line.find(' ', at) : std::string::npos;
        const auto value = ok ? ParseWhole<uint64_t>(std::string_view(line).substr(
                                    at, end == std::string::npos ? std::string::npos : end - at))
                              : std::nullopt;
        ok = value && *value <= MaxIndexBytes + (uint64_t(1) << 20);
        if (ok)
            size = *value;
        at = end == std::string::npos ? line.size() : end + 1;
    }
    if (!ok)
        throw broken(line.empty()
                         ? FProcess.Finish() == 0 ? std::string("no answer") : FProcess.ErrorText()
                         : "\"" + line.substr(0, 40) + "\"");
    std::string out = FProcess.ReadBytes(sizes[1]);
    const std::string err = FProcess.ReadBytes(sizes[2]);
    if (out.size() != sizes[1] || err.size() != sizes[2])
        throw broken("the answer ended early");
    if (sizes[0] != 0)
        throw Exception("On " + FHost + ": " + Trimmed(err, script));
    return out;
}

TPutTally SendArchives(const TRemote& remote, const std::string& sourceDir,
                       const std::vector<TArchiveRef>& archives, const std::string& folder,
                       const std::vector<std::string>& options, const std::string& prepare,
                       const TPublishHooks& hooks) {
    TPutTally tally;
    if (archives.empty())
        return tally;
    std::string files;
    for (const auto& archive : archives) {
        files += NativeName(archive.Name);
        files += '\0';
    }
    // -s: the paths go to the server's rsync through the protocol, not its shell. -ii names
    // every file with what was done to it: sent, hard-linked from a basis folder, or kept.
    std::vector<std::string> rsync = {"rsync",
                                      "-rs",
                                      "-ii",
                                      "--from0",
                                      "--files-from=-",
                                      "--partial-dir=.rsync-partial",
                                      "--out-format=%i %l %n",
                                      "-e",
                                      remote.SshCommandLine()};
    rsync.insert(rsync.end(), options.begin(), options.end());
    if (!prepare.empty())
        rsync.push_back("--rsync-path=" + prepare + " && rsync");
    rsync.push_back(sourceDir);
    rsync.push_back(remote.Where() + folder);
    int64_t named = 0, namedBytes = 0;
    // "<changes> <bytes> <name>" for every file; folders and other lines are not archives.
    auto onLine = [&](std::string_view line) {
        const size_t space = line.find(' ');
        if (space == std::string_view::npos || space < 2 || line[1] != 'f' ||
            !line.ends_with(".lzma"))
            return;
        std::string_view rest = line.substr(space);
        while (rest.starts_with(' '))
            rest.remove_prefix(1);
        const int64_t bytes = ParseWhole<int64_t>(rest.substr(0, rest.find(' '))).value_or(0);
        if (line[0] == '<' || line[0] == '>') {
            ++tally.CopiedFiles;
            tally.CopiedBytes += bytes;
        } else if (line[0] == 'h') {
            ++tally.LinkedFiles;
            tally.LinkedBytes += bytes;
        } else {
            ++tally.KeptFiles;
            tally.KeptBytes += bytes;
        }
        ++named;
        namedBytes += bytes;
        if (hooks.Progress)
            hooks.Progress(bytes);
        if (hooks.ArchiveDone)
            hooks.ArchiveDone();
    };
    const TProcessResult result = RunProcess(rsync, files, onLine, hooks.Stop);
    tally.Stopped = result.Stopped;
    if (result.Status != 0 && !result.Stopped)
        throw Exception("rsync to " + remote.Target().Host + " failed: " + result.Err);
    // A file rsync did not name (one a basis folder holds already) is there as it is.
    if (!tally.Stopped && named < static_cast<int64_t>(archives.size())) {
        tally.KeptFiles += static_cast<int64_t>(archives.size()) - named;
        tally.KeptBytes += std::max<int64_t>(0, TotalBytes(archives) - namedBytes);
    }
    return tally;
}

namespace {

// The CRC of POSIX cksum, fed in parts: the bytes, then their length.
class TPosixCksum {
public:
    void Add(std::string_view bytes) {
        for (const char c : bytes)
            AddByte(static_cast<unsigned char>(c));
        FSize += bytes.size();
    }
    std::string Text() const {
        uint32_t crc = FCrc;
        for (uint64_t n = FSize; n; n >>= 8)
            crc = (crc << 8) ^ Table()[(crc >> 24) ^ static_cast<unsigned char>(n & 0xFF)];
        return std::to_string(~crc) + ' ' + std::to_string(FSize);
    }

private:
    static const std::array<uint32_t, 256>& Table() {
        static const auto table = [] {
            std::array<uint32_t, 256> t{};
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i << 24;
                for (int k = 0; k < 8; ++k)
                    c = c & 0x80000000u ? (c << 1) ^ 0x04C11DB7u : c << 1;
                t[i] = c;
            }
            return t;
        }();
        return table;
    }
    void AddByte(unsigned char byte) { FCrc = (FCrc << 8) ^ Table()[(FCrc >> 24) ^ byte]; }

    uint32_t FCrc = 0;
    uint64_t FSize = 0;
};

} // namespace

std::string ReplaceFileScript(const std::string& name) {
    const std::string temporary = ShellQuote(name + ".tmp");
    return "cat > " + temporary + " && sync -- " + temporary + " && mv -f -- " + temporary + ' ' +
           ShellQuote(name) + " && sync -- .";
}

std::string SwitchCurrentScript(const std::string& id) {
    return "ln -sfn " + ShellQuote(ReleasesFolder + id) + " .current-new && mv -T .current-new " +
           CurrentLink + " && sync -- .";
}

std::string PosixCksum(std::string_view bytes) {
    TPosixCksum sum;
    sum.Add(bytes);
    return sum.Text();
}

std::string FilePosixCksum(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    TPosixCksum sum;
    std::vector<char> block(size_t(1) << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        sum.Add(std::string_view(block.data(), static_cast<size_t>(in.gcount())));
    }
    return in.bad() ? std::string() : sum.Text();
}

} // namespace korvane
