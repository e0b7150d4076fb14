#include "cli/ArchiveFile.h"
#include "cli/Commands.h"
#include "cli/ShardBuild.h"

#include "model/DeleteEntries.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "model/Shard.h"
#include "model/hashtable.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace korvane::cli {

namespace {

// ASCII letters folded, as the index's keys compare.
std::string Folded(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// One archive of a part on its way into the project.
struct TMove {
    std::string From; // in the shard's staging folder
    std::string To;   // its place in the project
};

[[noreturn]] void Refuse(const std::vector<std::string>& problems) {
    std::string text;
    for (const auto& line : problems)
        text += (text.empty() ? "" : "\n") + line;
    throw EShardError(text);
}

int Merge(const std::string& projectDir, bool quiet, TConsole& console) {
    std::vector<TShardPart> parts;
    for (const auto& path : FindShardParts(projectDir))
        parts.push_back(ReadShardPart(path));
    if (parts.empty())
        throw EShardError("There are no shard results in \"" + projectDir + "\"");
    CheckShardSet(parts);

    // A shard still building on this machine holds its staging folder.
    std::vector<std::unique_ptr<TStagingLock>> locks;
    for (const auto& part : parts) {
        locks.push_back(
            std::make_unique<TStagingLock>(projectDir + ShardStagingName(part.Shard), false));
        if (locks.back()->Exists() && !locks.back()->Locked())
            throw EShardError(ShardText(part.Shard) + " is still running");
    }

    const TShardPart& first = parts.front();
    auto project = NewItemMap<TPatchItem>();
    // The shards left alone what the list described; that holds only for the same list.
    if (first.Mode == TShardMode::Add)
        RequirePatchList(projectDir);
    if (FileFingerprint(projectDir + PatchListName) != first.Base)
        throw EShardError("\"" + projectDir + PatchListName +
                          "\" changed after the shards read it; run the shards again");
    if (first.Mode == TShardMode::Add)
        LoadPatchList(projectDir, *project);

    // Every archive must be where its part says, whole, before anything moves. An archive
    // already moved by an interrupted merge counts when it is the one the part recorded.
    std::vector<std::string> problems;
    std::vector<TMove> moves;
    std::set<std::string> names;
    for (const auto& part : parts) {
        const std::string staging = projectDir + ShardStagingName(part.Shard);
        for (const auto& e : part.Entries) {
            const std::string archive = NativeName(e.Name) + ".lzma";
            if (!names.insert(Folded(e.Name)).second) {
                problems.push_back(e.Name + " is in more than one shard");
                continue;
            }
            const std::string to = projectDir + archive;
            if (e.Archive == TShardArchive::Staged &&
                GetFileSize64(staging + archive) == e.ArchiveSize) {
                moves.push_back({staging + archive, to});
                continue;
            }
            // Its shard checked an archive it kept or placed; a staged one that is no longer
            // in the staging folder must be the very archive built.
            const bool there = GetFileSize64(to) == e.ArchiveSize &&
                               (e.Archive != TShardArchive::Staged ||
                                FileCrc32(to) == std::optional(e.ArchiveCrc));
            if (!there)
                problems.push_back(ShardText(part.Shard) + ": the archive of " + e.Name +
                                   " is missing or not the one built");
        }
    }
    if (!problems.empty())
        Refuse(problems);

    std::vector<std::unique_ptr<TPatchItem>> retired;
    for (const auto& part : parts)
        for (const auto& e : part.Entries) {
            auto item = std::make_unique<TPatchItem>(TFileItem{});
            item->Original().FileName = e.Name;
            item->Original().Size = e.Size;
            item->Original().Checksum = e.Crc;
            item->FileName = e.Name + ".lzma";
            item->Checksum = e.ArchiveCrc;
            item->Size = e.ArchiveSize;
            std::unique_ptr<TPatchItem> previous(project->Get(e.Name));
            // The same entry under other letter case: its old archive goes once the list no
            // longer names it, unless both names are one file.
            std::error_code error;
            if (previous && previous->FileName != item->FileName &&
                !std::filesystem::equivalent(projectDir + NativeName(previous->FileName),
                                             projectDir + NativeName(item->FileName), error))
                retired.push_back(std::move(previous));
            project->Put(e.Name, item.release());
        }

    // The commit: archives into place, then the list, then what the list no longer names.
    for (const auto& move : moves) {
        ForceDirectories(ExtractFileDir(move.To));
        if (std::rename(move.From.c_str(), move.To.c_str()) != 0)
            throw EFCreateError("Cannot create file \"" + move.To + "\". " +
                                SysErrorMessage(errno));
    }
    SavePatchList(projectDir, *project);
    for (const auto& old : retired)
        DeleteArchive(projectDir, *old);

    int built = 0, unchanged = 0, failed = 0;
    std::set<std::string> skipped; // every shard saw the same scan
    for (const auto& part : parts)
        for (const auto& skip : part.Skipped)
            if (skipped.insert(skip.Name).second) {
                console.Err << "korvane-cli: " << skip.Name << ": " << skip.Reason << "\n";
                ++failed;
            }
    for (const auto& part : parts) {
        for (const auto& f : part.Failed) {
            console.Err << "korvane-cli: " << f.Name << ": " << f.Reason << "\n";
            ++failed;
        }
        for (const auto& e : part.Entries)
            ++(e.Archive == TShardArchive::Kept ? unchanged : built);
    }
    // The parts go last: until here a merge can be run again.
    for (const auto& part : parts) {
        std::error_code error;
        std::filesystem::remove_all(projectDir + ShardStagingName(part.Shard), error);
        DeleteFile(part.Path);
    }
    if (!quiet)
        console.Out << built << " built, " << unchanged << " unchanged, " << failed << " failed\n";
    return failed ? ExitFailed : ExitOk;
}

} // namespace

int RunMerge(const std::string& project, bool quiet, TConsole& console) {
    const std::string projectDir = ExistingFolder(project);
    try {
        return Merge(projectDir, quiet, console);
    } catch (const EShardError& e) {
        const std::string text = e.what();
        for (size_t i = 0; i <= text.size();) {
            const size_t end = std::min(text.find('\n', i), text.size());
            console.Err << "korvane-cli: " << text.substr(i, end - i) << '\n';
            i = end + 1;
        }
        return ExitUsage;
    }
}

} // namespace korvane::cli
