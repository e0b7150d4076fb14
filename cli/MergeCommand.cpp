#include "cli/BuildReport.h"
#include "cli/CommandTable.h"
#include "cli/Commands.h"
#include "cli/CommonOptions.h"
#include "workers/ArchiveFile.h"
#include "workers/ShardRun.h"

#include "cli/ErrorPrefix.h"
#include "cli/LeftOutReport.h"
#include "model/FileUtils.h"
#include "model/MergeEntries.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/Shard.h"
#include "model/comparable.h"
#include "model/hashtable.h"
#include "workers/BuildEnding.h"
#include "workers/InputScan.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <set>

namespace korvane::cli {

namespace {

[[noreturn]] void Refuse(const std::vector<std::string>& problems) {
    std::string text;
    for (const auto& line : problems)
        text += (text.empty() ? "" : "\n") + line;
    throw EShardError(text);
}

int Merge(TProjectSession& session, const TMergeOptions& options, TConsole& console) {
    const std::string& projectDir = session.Folder();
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

    // The shards left alone what the list described; that holds only for the same list.
    const TShardPart& first = parts.front();
    if (first.Mode == TShardMode::Add)
        session.RequireIndex();
    if (FileFingerprint(projectDir + PatchListName) != first.Base)
        throw EShardError("\"" + projectDir + PatchListName +
                          "\" changed after the shards read it; run the shards again");
    ItemMapPtr<TPatchItem> replaced; // the project a new build replaces
    if (first.Mode == TShardMode::Add)
        session.ReadIndex();
    else if (first.Base != NoBaseIndex)
        replaced = session.ReadReplaced();
    tStringHash<TPatchItem>* project = &session.Entries();

    // Every archive must be where its part says, whole, before anything moves.
    TProjectCommit commit(session.Lock());
    commit.CodePage = session.CodePageName();
    std::vector<std::string> problems;
    std::set<std::string> names;
    auto newMap = NewItemMap<TPatchItem>();
    for (const auto& part : parts) {
        const std::string staging = projectDir + ShardStagingName(part.Shard);
        for (const auto& e : part.Entries) {
            if (!names.insert(FoldedKey(e.Name)).second) {
                problems.push_back(e.Name + " is in more than one shard");
                continue;
            }
            const std::string archive = e.Name + ".lzma";
            const std::string staged = staging + e.Slot;
            if (e.Archive == TShardArchive::Staged && GetFileSize64(staged) == e.ArchiveSize) {
                commit.AddArchive(staged, archive);
            } else {
                // Its shard checked an archive it kept or placed; a staged one that is no
                // longer in the staging folder must be the very archive built.
                const std::string path = projectDir + NativeName(archive);
                if (GetFileSize64(path) != e.ArchiveSize ||
                    (e.Archive == TShardArchive::Staged &&
                     FileCrc32(path) != std::optional(e.ArchiveCrc))) {
                    problems.push_back(ShardText(part.Shard) + ": the archive of " + e.Name +
                                       " is missing or not the one built");
                    continue;
                }
            }
            auto item = std::make_unique<TPatchItem>(TFileItem{});
            item->Original().FileName = e.Name;
            item->Original().Size = e.Size;
            item->Original().Checksum = e.Crc;
            item->FileName = archive;
            item->Checksum = e.ArchiveCrc;
            item->Size = e.ArchiveSize;
            newMap->Put(e.Name, item.release());
        }
    }
    if (!problems.empty())
        Refuse(problems);

    MergeBuilt(*project, *newMap, replaced.get(), projectDir, commit);
    // The parts go with the commit, so that a merge completed after a stop is not merged
    // again.
    for (const auto& part : parts)
        commit.DeleteArchive(part.Path.substr(projectDir.size()));
    if (const int status = CommitStatus(CommitChange(commit, *project), console))
        return status;
    for (const auto& part : parts) {
        std::error_code error;
        std::filesystem::remove_all(projectDir + ShardStagingName(part.Shard), error);
    }

    TBuildReport report("merge", options.Json, options.Quiet, console);
    std::set<std::string> seen; // every shard saw the same scan
    std::vector<TLeftOutName> skipped;
    for (const auto& part : parts)
        for (const auto& skip : part.Skipped)
            if (seen.insert(skip.Name).second)
                skipped.push_back({RelativeInputName({}, skip.Name), skip.Reason});
    report.LeftOut(skipped);
    for (const auto& part : parts) {
        for (const auto& f : part.Failed)
            report.Fail(f.Name, f.Reason);
        for (const auto& e : part.Entries)
            ++(e.Archive == TShardArchive::Kept ? report.Tally.Unchanged : report.Tally.Built);
    }
    return report.Finish(projectDir, {});
}

} // namespace

int RunMerge(const TMergeOptions& options, TConsole& console) {
    TProjectSession session(ExistingFolder(options.Project), TLockMode::Exclusive, options.Wait,
                            TCodePage(options.CodePage));
    try {
        return Merge(session, options, console);
    } catch (const EShardError& e) {
        const std::string text = e.what();
        for (size_t i = 0; i <= text.size();) {
            const size_t end = std::min(text.find('\n', i), text.size());
            ErrorLine(console.Err) << text.substr(i, end - i) << '\n';
            i = end + 1;
        }
        return ExitUsage;
    }
}

TRunner DeclareMerge(CLI::App& command) {
    auto options = std::make_shared<TMergeOptions>();
    AddPositional(command, "PROJECT", options->Project, "Project folder the shards built into");
    AddQuiet(command, options->Quiet, "No summary");
    AddWait(command, options->Wait);
    AddCodePage(command, options->CodePage);
    AddVerbose(command, options->Verbose);
    AddForceCodePage(command, options->Force);
    AddJson(command, options->Json, "Summary and failed files as JSON on stdout");
    return [options](TConsole& console) {
        CheckCodePage(options->CodePage);
        console.Verbose = options->Verbose;
        // The index is written back in --codepage: names written in another would change.
        if (!options->Force)
            RequireIndexCodePage(options->Project, options->CodePage);
        return RunMerge(*options, console);
    };
}

} // namespace korvane::cli
