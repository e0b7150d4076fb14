#include "cli/BuildCommand.h"
#include "cli/BuildReport.h"
#include "cli/Commands.h"
#include "cli/ProgressLine.h"
#include "cli/WorkPool.h"

#include "model/DeleteEntries.h"
#include "model/FileUtils.h"
#include "model/ListRows.h"
#include "model/PatchList.h"
#include "model/hashtable.h"
#include "workers/ArchiveReuse.h"
#include "workers/BuildArchive.h"
#include "workers/InputScan.h"
#include "workers/ReleasePlan.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

namespace korvane::cli {

int Build(const TBuildOptions& options, const std::string& inputDir, const std::string& projectDir,
          tStringHash<TPatchItem>& project, bool incremental, bool mirror,
          const std::string& command, TConsole& console) {
    TInputScan scan = ScanInput(inputDir, options.Excludes);
    const size_t count = scan.Items.size();

    std::vector<std::optional<TKnownEntry>> known(count);
    int64_t totalBytes = 0;
    for (size_t i = 0; i < count; ++i) {
        totalBytes += std::max<int64_t>(scan.Items[i]->Size, 0);
        if (!incremental)
            continue;
        if (const TPatchItem* entry = project.Get(scan.Items[i]->FileName))
            known[i] =
                TKnownEntry{entry->Original().Size, entry->Original().Checksum, entry->Checksum};
    }

    TProgressLine progress(console.Err, console.ErrIsTerminal && !options.Quiet,
                           static_cast<int64_t>(count), totalBytes);
    // Largest files first, so that no big file starts last and leaves the other workers
    // idle; results stay in scan order, so the output does not depend on this.
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return scan.Items[a]->Size > scan.Items[b]->Size; });

    std::vector<TBuildResult> results(count);
    RunPool(
        count, options.Jobs,
        [&](size_t k) {
            const size_t i = order[k];
            TFileItem& file = *scan.Items[i];
            bool compressing = false;
            int64_t counted = 0;
            TBuildHooks hooks;
            hooks.SetInfo = [&](const std::string& text) {
                compressing = text.rfind("Compressing", 0) == 0;
            };
            hooks.OnProgress = [&](const std::string&, int64_t position, int64_t) {
                if (compressing && position > counted) {
                    progress.AddBytes(position - counted);
                    counted = position;
                }
                return true;
            };
            if (known[i])
                hooks.ReuseArchive = [&](const TFileItem& original, const std::string& path) {
                    return ReusableArchive(*known[i], original, path, options.Level);
                };
            results[i] = BuildArchive(inputDir, projectDir, file, options.Level, hooks);
            if (file.Size > counted)
                progress.AddBytes(file.Size - counted);
            progress.FileDone();
        },
        [&] { progress.Draw(); });
    progress.Clear();

    TBuildReport report(command, options, console);
    for (const auto& skip : scan.Skipped)
        report.Fail(skip.Path, RelativeInputName(inputDir, skip.Path), skip.Reason);
    // Merged in scan order, replacing entries of equal key as the window does.
    for (size_t i = 0; i < count; ++i) {
        TBuildResult& r = results[i];
        const std::string& name = scan.Items[i]->FileName;
        switch (r.State) {
        case TBuildResult::Status::Built:
        case TBuildResult::Status::Reused: {
            ++(r.State == TBuildResult::Status::Built ? report.Built : report.Unchanged);
            const std::string key = r.Item->Original().FileName;
            if (TPatchItem* previous = project.Get(key)) {
                // Names that differ only in letter case are one entry but two files here:
                // the old archive would stay behind, listed nowhere.
                std::error_code error;
                if (previous->FileName != r.Item->FileName &&
                    !std::filesystem::equivalent(projectDir + NativeName(previous->FileName),
                                                 projectDir + NativeName(r.Item->FileName), error))
                    DeleteArchive(projectDir, *previous);
                delete previous;
            }
            project.Put(key, r.Item.release());
            break;
        }
        case TBuildResult::Status::SourceMissing:
            report.Fail(name, name, "the file no longer exists");
            break;
        case TBuildResult::Status::Failed:
            // The archive is replaced only once it is complete, so an entry the project
            // already had still describes what is on disk and stays.
            report.Fail(name, name,
                        r.Failure.empty() ? "the archive could not be built" : r.Failure);
            break;
        }
    }

    // Entries whose originals the scan did not find leave the list in the same write;
    // their archives go only once the list no longer names them.
    auto removal = NewItemMap<TPatchItem>();
    if (mirror) {
        report.CountsRemoved = true;
        if (!scan.Unlisted.empty())
            report.Fail(scan.Unlisted,
                        RelativeInputName(inputDir, IncludeTrailingPathDelimiter(scan.Unlisted)),
                        UnlistedReason);
        for (const auto& key : EntriesWithoutOriginal(project, scan))
            if (TPatchItem* item = project.Remove(key)) {
                report.Removed.push_back(item->Original().FileName);
                removal->Put(key, item);
            }
        std::sort(report.Removed.begin(), report.Removed.end(), RowCaptionLess);
    }
    SavePatchList(projectDir, project);
    DeleteRemovedArchives(projectDir, *removal, project);
    return report.Finish(projectDir, inputDir);
}

void DeleteRemovedArchives(const std::string& projectDir, const tStringHash<TPatchItem>& removed,
                           const tStringHash<TPatchItem>& kept) {
    if (removed.Count() == 0)
        return;
    // Two spellings of one name can be one file (a folder on a case-folding file system);
    // an archive that a kept entry still uses stays.
    std::vector<std::string> keptArchives;
    kept.ForEach([&](const std::string&, const TPatchItem& item) {
        keptArchives.push_back(projectDir + NativeName(item.FileName));
    });
    removed.ForEach([&](const std::string&, const TPatchItem& item) {
        const std::string path = projectDir + NativeName(item.FileName);
        std::error_code error;
        for (const auto& other : keptArchives)
            if (other == path || std::filesystem::equivalent(other, path, error))
                return;
        DeleteArchive(projectDir, item);
    });
}

int RunNew(const TBuildOptions& options, TConsole& console) {
    const std::string inputDir = ExistingFolder(options.Input);
    if (options.Project.empty())
        throw TUsageError("Folder \"\" does not exist");
    if (!DirectoryExists(options.Project) && !ForceDirectories(options.Project))
        throw TUsageError("Cannot create folder \"" + options.Project + "\". " +
                          SysErrorMessage(errno));
    const std::string projectDir = ExistingFolder(options.Project);
    // An existing list is not read: the project holds exactly the files of this build.
    auto project = NewItemMap<TPatchItem>();
    return Build(options, inputDir, projectDir, *project, false, false, "new", console);
}

int RunAdd(const TBuildOptions& options, TConsole& console) {
    const std::string projectDir = ExistingFolder(options.Project);
    const std::string inputDir = ExistingFolder(options.Input);
    RequirePatchList(projectDir);
    auto project = NewItemMap<TPatchItem>();
    LoadPatchList(projectDir, *project);
    return Build(options, inputDir, projectDir, *project, !options.Force, false, "add", console);
}

} // namespace korvane::cli
