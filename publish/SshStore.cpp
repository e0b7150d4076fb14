#include "publish/SshStore.h"

#include "model/EntryName.h"
#include "model/Exception.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "model/WholeNumber.h"
#include "publish/FolderFiles.h"
#include "publish/PublishOrder.h"
#include "publish/Releases.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <unistd.h>

namespace korvane {

namespace {

// Where the changed archives of one index wait for the burst, with the index; named after
// it, so that a stopped run's copies are found again.
std::string IncomingFolder(uint32_t indexCrc) {
    return ".korvane-incoming-" + Hex8(indexCrc, TLetterCase::Lower) + "/";
}

// A shell line that moves one file from the incoming folder into place, if it is there: a
// run stopped half-way moved some already.
std::string MoveIntoPlace(const std::string& incoming, const std::string& name) {
    const std::string from = ShellQuote(incoming + name), to = ShellQuote(name);
    return "if [ -e " + from + " ]; then mv -f " + from + ' ' + to + "; fi\n";
}

// Names as xargs -0 reads them: no name can pass for two.
std::string NulList(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) {
        list += name;
        list += '\0';
    }
    return list;
}

// Of the names it is given, prints those that are regular files reached through no link.
const std::string RegularFilter =
    "xargs -0 -r sh -c " +
    ShellQuote(std::string(InsideFunction) +
               "for n; do if inside \"$n\" && [ -f \"$n\" ] && [ ! -L \"$n\" ]; then "
               "printf '%s\\0' \"$n\"; fi; done") +
    " sh";

// The cksum check of a copy of the index before it can go live: rsync's quick check (size
// and second) cannot tell two indexes apart, so the index is written from the bytes checked
// here.
std::string IndexCheck(const std::string& path, std::string_view indexBytes) {
    return "[ \"$(cksum < " + ShellQuote(path) + ")\" = '" + PosixCksum(indexBytes) +
           "' ] || { echo 'the index copied is not the one sent' >&2; exit 1; }";
}

// "../" for every level of folder, so that a basis folder named from DEST is found from it.
std::string UpFrom(const std::string& folder) {
    std::string up;
    for (const char c : folder)
        if (c == '/')
            up += "../";
    return up;
}

std::string RefuseLinkOnTheWay(const std::string& name) {
    return "inside " + ShellQuote(name) + " || { echo " +
           ShellQuote(name + ": a folder on the way is a symbolic link") + " >&2; exit 1; }\n";
}

TPutTally AllCopied(const std::vector<TArchiveRef>& archives) {
    TPutTally tally;
    tally.CopiedFiles = static_cast<int64_t>(archives.size());
    tally.CopiedBytes = TotalBytes(archives);
    return tally;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

} // namespace

TSshStore::TControlFolder::~TControlFolder() {
    std::error_code error;
    if (!Path.empty())
        std::filesystem::remove_all(Path, error);
}

TSshStore::TSshStore(const TSshTarget& target, const std::string& sshCommand)
    : FRemote(target, sshCommand) {
    // A login costs seconds on a busy server: rsync shares the session's connection.
    std::string folder = "/tmp/korvane-ssh-XXXXXX";
    if (::mkdtemp(folder.data()) && FRemote.ShareSession(folder + "/s"))
        FControl.Path = folder;
    else
        ::rmdir(folder.c_str());
}

void TSshStore::Open(TSessionMode mode) {
    FSession.reset();
    // A socket of its own for each session: the one before may still be closing.
    if (!FControl.Path.empty())
        FRemote.ShareSession(FControl.Path + "/s" + std::to_string(++FSessions));
    FSession.emplace(FRemote, FWait, false, mode);
}

std::string TSshStore::Run(const std::string& script, std::string_view input) const {
    // A missing DEST has no session that runs scripts (and nothing to run them on).
    if (FSession && !FSession->State.Missing)
        return FSession->Run(script, input);
    return FRemote.Run(script, input);
}

TSshState& TSshStore::State() {
    if (!FSession)
        throw std::logic_error("the SSH destination is used before it is locked");
    return FSession->State;
}

void TSshStore::UseNames(const TDestNames& names) {
    const std::string& path = FRemote.Target().Path;
    if (names.InCodePage() &&
        std::any_of(path.begin(), path.end(), [](char c) { return (c & 0x80) != 0; }))
        throw EPublishRefused("\"" + Where() + "\": archive names in " + names.Form() +
                              " go through rsync's --iconv, which would convert this path too; " +
                              "give DEST a path in ASCII");
    TStore::UseNames(names);
}

std::vector<std::string> TSshStore::RsyncOptions(std::vector<std::string> options) const {
    // UTF-8 here, the code page on the server: rsync converts every name it sends.
    if (FNames.InCodePage())
        options.push_back("--iconv=utf-8," + FNames.Form());
    return options;
}

void TSshStore::Lock(bool wait, bool write) {
    FWait = wait;
    Open(write ? TSessionMode::Publish : TSessionMode::MayBeMissing);
}

void TSshStore::Create() {
    if (!State().Missing)
        return;
    Open(TSessionMode::Create);
}

std::optional<std::string> TSshStore::Read(const std::string& name, size_t maxBytes) {
    TSshState& state = State();
    if (state.Missing)
        return std::nullopt;
    const std::string where = Where() + name;
    auto checked = [&](std::optional<std::string> bytes) {
        if (bytes && bytes->size() > maxBytes)
            throw EPublishRefused(name == PublishRecordName
                                      ? RecordTooLarge(where, bytes->size())
                                      : "\"" + where + "\" holds " + std::to_string(bytes->size()) +
                                            " bytes, more than an index may");
        return bytes;
    };
    auto odd = [&](const char* key) {
        if (state.Odd.count(key))
            throw EPublishRefused("\"" + where + "\" is not a regular file");
    };
    // What the session read costs no round trip.
    if (name == PublishRecordName) {
        odd("record");
        return checked(state.RecordText.empty() ? std::nullopt
                                                : std::optional<std::string>(state.RecordText));
    }
    if (name == PatchListName) {
        odd("flatindex");
        return checked(state.FlatCrc ? std::optional<std::string>(state.FlatIndex) : std::nullopt);
    }
    if (!state.Live.empty() && name == ReleasesFolder + state.Live + '/' + PatchListName &&
        state.LiveCrc)
        return checked(state.LiveIndex);

    const std::string script = std::string(InsideFunction) + "n=" + ShellQuote(name) +
                               "\ninside \"$n\" || { echo odd; exit 0; }\n"
                               "if [ -L \"$n\" ] || { [ -e \"$n\" ] && [ ! -f \"$n\" ]; }; then "
                               "echo odd\nelif [ -f \"$n\" ]; then s=$(($(wc -c < \"$n\")))\n"
                               "  if [ \"$s\" -gt " +
                               std::to_string(maxBytes) +
                               " ]; then echo \"large $s\"; else echo \"file $s\"; "
                               "head -c \"$s\" \"$n\"; fi\nelse echo none; fi";
    const std::string out = Run("sh -c " + ShellQuote(script));
    const size_t newline = out.find('\n');
    const std::string head = out.substr(0, newline);
    if (head == "none")
        return std::nullopt;
    if (head == "odd")
        throw EPublishRefused("\"" + where + "\" is not a regular file");
    const size_t space = head.find(' ');
    const auto size = ParseWhole<uint64_t>(
        space == std::string::npos ? std::string_view{} : std::string_view(head).substr(space + 1));
    if (size && head.starts_with("large "))
        throw EPublishRefused(name == PublishRecordName
                                  ? RecordTooLarge(where, *size)
                                  : "\"" + where + "\" holds " + std::to_string(*size) +
                                        " bytes, more than an index may");
    if (!size || !head.starts_with("file ") || newline == std::string::npos ||
        out.size() - newline - 1 != *size)
        throw Exception("On " + FRemote.Target().Host + ": " + where + " cannot be read");
    return checked(out.substr(newline + 1));
}

std::map<std::string, int64_t>
TSshStore::RegularSizes(const std::vector<std::string>& paths) const {
    std::map<std::string, int64_t> sizes;
    if (paths.empty() || FSession->State.Missing)
        return sizes;
    const std::set<std::string> asked(paths.begin(), paths.end());
    // One script for every name: "<size> <name>\0" for each regular file.
    const std::string out =
        Run("export LC_ALL=C && " + RegularFilter + " | xargs -0 -r stat --printf '%s %n\\0' --",
            NulList(paths));
    size_t start = 0;
    while (start < out.size()) {
        const size_t end = out.find('\0', start);
        const std::string_view item(out.data() + start,
                                    (end == std::string::npos ? out.size() : end) - start);
        const size_t space = item.find(' ');
        if (space != std::string_view::npos)
            if (const auto size = ParseWhole<int64_t>(item.substr(0, space)))
                if (const std::string name(item.substr(space + 1)); asked.count(name))
                    sizes[name] = *size;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return sizes;
}

std::vector<int64_t> TSshStore::Sizes(const std::vector<TArchiveRef>& archives) {
    std::vector<std::string> paths;
    for (const auto& archive : archives)
        paths.push_back(FNames.Path(archive.Name));
    const auto known = RegularSizes(paths);
    std::vector<int64_t> sizes;
    for (const auto& path : paths) {
        const auto it = known.find(path);
        sizes.push_back(it == known.end() ? -1 : it->second);
    }
    return sizes;
}

TPutTally TSshStore::WouldPut(const std::vector<TArchiveRef>& archives,
                              const std::string& sourceDir, const std::vector<std::string>& folders,
                              const std::string& linkFrom, bool keptBySize) {
    if (State().Missing)
        return AllCopied(archives);
    std::vector<std::string> paths;
    std::vector<std::string> held;
    for (const auto& archive : archives) {
        held.push_back(FNames.Path(archive.Name));
        for (const auto& folder : folders)
            paths.push_back(folder + held.back());
        if (!linkFrom.empty())
            paths.push_back(linkFrom + held.back());
    }
    const auto sizes = RegularSizes(paths);
    auto sizeAt = [&](const std::string& path) {
        const auto it = sizes.find(path);
        return it == sizes.end() ? int64_t(-1) : it->second;
    };
    std::vector<bool> kept(archives.size());
    std::vector<std::string> check; // copies of the right size, checked by their bytes
    std::vector<size_t> checkOf;
    for (size_t i = 0; i < archives.size(); ++i)
        for (const auto& folder : folders)
            if (const std::string path = folder + held[i]; sizeAt(path) == archives[i].Size) {
                if (keptBySize)
                    kept[i] = true;
                else
                    check.push_back(path), checkOf.push_back(i);
            }
    if (!check.empty()) {
        const auto sums = Lines(Run(
            "xargs -0 -r sh -c " + ShellQuote("for n; do cksum < \"$n\" || echo x; done") + " sh",
            NulList(check)));
        for (size_t j = 0; j < check.size() && j < sums.size(); ++j) {
            const TArchiveRef& archive = archives[checkOf[j]];
            if (!kept[checkOf[j]] &&
                sums[j] == FilePosixCksum(sourceDir + NativeName(archive.Name)))
                kept[checkOf[j]] = true;
        }
    }
    TPutTally tally;
    for (size_t i = 0; i < archives.size(); ++i) {
        const int64_t size = archives[i].Size;
        if (kept[i]) {
            ++tally.KeptFiles;
            tally.KeptBytes += size;
        } else if (!linkFrom.empty() && sizeAt(linkFrom + held[i]) == size) {
            ++tally.LinkedFiles;
            tally.LinkedBytes += size;
        } else {
            ++tally.CopiedFiles;
            tally.CopiedBytes += size;
        }
    }
    return tally;
}

std::string TSshStore::Prepare(const std::string& folder,
                               const std::vector<TArchiveRef>& archives) {
    // rsync gets DEST's path as given, so the check runs in a subshell there.
    const std::string enter = "(cd " + FRemote.Path() + " || exit 1\n" + InsideFunction;
    if (!folder.empty())
        return enter + RefuseLinkOnTheWay(folder + "x") + ") && mkdir -p " + FRemote.Path(folder);
    // Into DEST itself: each folder on the archives' way, once.
    std::set<std::string> dirs;
    for (const auto& archive : archives)
        if (const std::string dir = ExtractFileDir(FNames.Path(archive.Name)); !dir.empty())
            dirs.insert(dir);
    if (dirs.empty())
        return {};
    std::string checks;
    for (const auto& dir : dirs)
        checks += RefuseLinkOnTheWay(dir + "/x");
    // rsync's command line is not for a whole patch set's folders: those go first, alone.
    if (checks.size() > 32 * 1024) {
        Run("sh -s", std::string(InsideFunction) + checks);
        return {};
    }
    return enter + checks + ")";
}

TPutTally TSshStore::Put(const std::vector<TArchiveRef>& archives, const std::string& sourceDir,
                         const TPutTarget& target, const TPublishHooks& hooks) {
    if (archives.empty())
        return {};
    if (target.DryRun)
        return WouldPut(archives, sourceDir, {target.Folder}, target.LinkFrom,
                        !target.LinkFrom.empty());
    // Archives of the live release by name and size (hard links, whatever their times: without
    // -t a time that differs does not turn a link into a copy); the others by their bytes, so
    // that a copy of the same size and second is still sent.
    const std::vector<std::string> options =
        target.LinkFrom.empty()
            ? std::vector<std::string>{"-t", "--checksum"}
            : std::vector<std::string>{"--size-only",
                                       "--link-dest=" + UpFrom(target.Folder) + target.LinkFrom};
    return SendArchives(FRemote, sourceDir, archives, target.Folder, RsyncOptions(options),
                        Prepare(target.Folder, archives), hooks);
}

void TSshStore::Write(const std::string& name, std::string_view bytes) {
    Run(ReplaceFileScript(name), bytes);
    if (name == PublishRecordName)
        State().RecordText = bytes;
}

int64_t TSshStore::Remove(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const auto& name : names)
        if (const auto held = FNames.Find(name); held && EntryNameProblem(name).empty())
            paths.push_back(*held); // a name that leads elsewhere is not ours to remove
    if (paths.empty() || State().Missing)
        return 0;
    // One script: never through a linked folder, never a link itself.
    const std::string out =
        Run(RegularFilter + " | xargs -0 -r sh -c " +
                ShellQuote("stat --printf '%s\\n' -- \"$@\" && rm -f -- \"$@\"") + " sh",
            NulList(paths));
    int64_t bytes = 0;
    for (const auto& line : Lines(out))
        bytes += ParseWhole<int64_t>(line).value_or(0);
    return bytes;
}

TPutTally TSshStore::PutAside(const std::vector<TArchiveRef>& changed, const std::string& sourceDir,
                              std::string_view indexBytes, uint32_t indexCrc, bool dryRun,
                              const TPublishHooks& hooks) {
    const std::string incoming = IncomingFolder(indexCrc);
    // A changed archive DEST holds already was moved into place by a run stopped in its
    // burst: it is not sent again.
    if (dryRun)
        return changed.empty() ? TPutTally{}
                               : WouldPut(changed, sourceDir, {incoming, ""}, "", false);
    const TPutTally tally =
        SendArchives(FRemote, sourceDir, changed, incoming,
                     RsyncOptions({"-t", "--checksum", "--compare-dest=" + UpFrom(incoming)}),
                     Prepare(incoming, changed), hooks);
    if (tally.Stopped)
        return tally;
    // The index beside them, from the bytes checked here; then every copy and the index
    // durable in one step, so that the burst is renames only.
    const std::string index = incoming + PatchListName;
    Run("sh -c " +
            ShellQuote(std::string(InsideFunction) + RefuseLinkOnTheWay(incoming + "x") +
                       "mkdir -p " + ShellQuote(incoming) + " && cat > " + ShellQuote(index) +
                       " && " + IndexCheck(index, indexBytes) + "\n" + SyncDest),
        indexBytes);
    return tally;
}

std::optional<double> TSshStore::Burst(const std::vector<TArchiveRef>& changed, const std::string&,
                                       std::string_view, uint32_t indexCrc, const TPublishHooks&) {
    // The changed archives in one burst, then the index, in one script on the server, which
    // first refuses a folder on the way that is a link; the window is timed there.
    const std::string incoming = IncomingFolder(indexCrc);
    std::string script = std::string("set -e\n") + InsideFunction;
    std::set<std::string> dirs;
    std::vector<std::string> held;
    for (const auto& archive : changed) {
        const std::string& name = held.emplace_back(FNames.Path(archive.Name));
        script += RefuseLinkOnTheWay(name);
        if (const std::string dir = ExtractFileDir(name); !dir.empty())
            dirs.insert(dir);
    }
    // One mkdir per folder: a process per archive costs seconds on a large patch set.
    for (const auto& dir : dirs)
        script += "mkdir -p -- " + ShellQuote(dir) + "\n";
    script += "a=$(date +%s%N) || a=\n";
    for (const auto& name : held)
        script += MoveIntoPlace(incoming, name);
    script += "mv -f " + ShellQuote(incoming + PatchListName) + ' ' + PatchListName + "\n";
    script += "b=$(date +%s%N) || b=\n" + std::string(SyncDest) + "\necho \"window $a $b\"\n";
    const auto words = Lines(Run("sh -s", script));
    // A server whose date has no nanoseconds gives no window.
    if (words.empty() || !words.back().starts_with("window "))
        return std::nullopt;
    const std::string_view times = std::string_view(words.back()).substr(7);
    const size_t space = times.find(' ');
    const auto from = ParseWhole<int64_t>(times.substr(0, space));
    const auto to = space == std::string_view::npos ? std::nullopt
                                                    : ParseWhole<int64_t>(times.substr(space + 1));
    if (!from || !to || *to < *from)
        return std::nullopt;
    return static_cast<double>(*to - *from) / 1e6;
}

void TSshStore::RemoveLeftovers() {
    // Copies of stopped runs that no plan names any more; links are removed, not followed.
    Run("rm -rf .korvane-incoming-* && find . -path ./releases -prune -o -type d -name "
        ".rsync-partial -prune -exec rm -rf -- {} +");
}

std::string TSshStore::LiveRelease() {
    return State().Live;
}

bool TSshStore::HasCurrent() {
    return State().HasCurrent;
}

std::vector<std::string> TSshStore::ReleaseIds() {
    return State().Ids;
}

void TSshStore::Complete(const std::string& staging, const std::string& id,
                         std::string_view indexBytes) {
    if (!IsReleaseId(id))
        throw EPublishRefused("\"" + id + "\" is not a release");
    const std::string name = ExtractFileName(staging.substr(0, staging.size() - 1));
    Run("sh -c " + ShellQuote(std::string(InsideFunction) + RefuseLinkOnTheWay(staging + "x") +
                              "mkdir -p -- " + ShellQuote(staging) + " && cd " +
                              ShellQuote(staging) + " && rm -rf .rsync-partial && cat > " +
                              PatchListName + " && " + IndexCheck(PatchListName, indexBytes) +
                              // The release's copies and links durable before it takes its name.
                              "\n" + SyncDest + " && cd .. && mv -T -- " + ShellQuote(name) + ' ' +
                              ShellQuote(id) + " && sync -- ."),
        indexBytes);
    auto& ids = State().Ids;
    ids.push_back(id);
    std::sort(ids.begin(), ids.end());
}

void TSshStore::SwitchCurrent(const std::string& id) {
    if (!IsReleaseId(id))
        throw EPublishRefused("\"" + id + "\" is not a release");
    // A new link renamed over the old one: readers see one release or the other.
    Run(SwitchCurrentScript(id));
    State().Live = id;
    State().HasCurrent = true;
}

void TSshStore::RemoveReleases(const std::vector<std::string>& ids) {
    std::string names;
    for (const auto& id : ids)
        if (IsReleaseId(id))
            names += ' ' + ShellQuote(id);
    // Staging folders of other indexes will not be finished: the project moved on.
    Run(std::string("if [ -d releases ]; then cd releases && rm -rf -- .staging-*") + names +
        "; fi");
    auto& known = State().Ids;
    for (const auto& id : ids)
        known.erase(std::remove(known.begin(), known.end(), id), known.end());
}

TPublishReport PublishOverSsh(const TPublishOptions& options, const TSshTarget& target,
                              const std::string& sshCommand, const TPublishHooks& hooks) {
    TSshStore store(target, sshCommand);
    return PublishTo(store, options, hooks);
}

} // namespace korvane
