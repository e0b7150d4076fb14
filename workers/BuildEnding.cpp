/*
 * Turns a finished batch into a project change. ArchivePaths places the archives of files the
 * project does not list and gives the batch each file's write path. TakeBatch then moves built and
 * reused entries into a table and stages built archives in the commit. MergeBuilt folds that table
 * into the project and has the commit delete archives no entry lists. The staging paths are fixed
 * before the batch runs, and the entries are taken before they are merged.
 */
#include "workers/BuildEnding.h"

#include "model/MergeEntries.h"

namespace korvane {

// SourceMissing carries no Failure text, so it gets its own wording; any other empty Failure falls
// back to the generic reason.
std::string FailureReason(const TBuildResult& result) {
    if (result.State == TBuildResult::Status::SourceMissing)
        return "the file no longer exists";
    return result.Failure.empty() ? "the archive could not be built" : result.Failure;
}

// The trailing ", " leaves the summary line open for the caller to continue.
std::string TallyText(const TBuildTally& tally) {
    return std::to_string(tally.Built) + " built, " + std::to_string(tally.Unchanged) +
           " unchanged, ";
}

std::function<std::string(size_t)> ArchivePaths(TProjectCommit& commit,
                                                const std::vector<TFileItem*>& files,
                                                const tStringHash<TPatchItem>* listed) {
    // Only files with no entry in listed, or every file when listed is null, are placed directly.
    std::vector<std::string> fresh; // a listed entry's archive is replaced, never placed
    for (const TFileItem* file : files)
        if (!listed || !listed->Get(file->FileName))
            fresh.push_back(file->FileName + ".lzma");
    commit.PlaceNew(fresh);
    // The lambda holds commit and files by reference, so both must outlive every call the batch
    // makes through it.
    return [&commit, &files](size_t i) { return commit.PathFor(files[i]->FileName + ".lzma"); };
}

TBuildTally TakeBatch(TBatchResult& batch, TProjectCommit& commit, tStringHash<TPatchItem>& built,
                      const std::function<void(size_t index, const TBuildResult&)>& failed) {
    TBuildTally tally;
    for (size_t i = 0; i < batch.Results.size(); ++i) {
        TBuildResult& result = batch.Results[i];
        switch (result.State) {
        case TBuildResult::Status::NotStarted:
            break;
        case TBuildResult::Status::Built:
        case TBuildResult::Status::Reused: {
            if (result.State == TBuildResult::Status::Built) {
                ++tally.Built;
                // Only a Built archive is staged; a Reused one stays on disk as it is.
                commit.AddArchive(batch.Staged[i], result.Item->FileName);
            } else {
                ++tally.Unchanged;
            }
            // The key is the original's name, not the item's own name with ".lzma" added; release
            // hands ownership of the item to built.
            const std::string key = result.Item->Original().FileName;
            built.Put(key, result.Item.release());
            break;
        }
        case TBuildResult::Status::SourceMissing:
        case TBuildResult::Status::Failed:
        case TBuildResult::Status::ProjectWriteFailed:
            // The archive is replaced only by the commit, so an entry the project already
            // had still describes what is on disk and stays.
            failed(i, result);
            break;
        }
    }
    return tally;
}

void MergeBuilt(tStringHash<TPatchItem>& project, tStringHash<TPatchItem>& built,
                const tStringHash<TPatchItem>* replaced, const std::string& projectFolder,
                TProjectCommit& commit) {
    // Each archive MergeEntries reports as listed nowhere after the merge is handed to the commit
    // for deletion.
    for (const auto& name : MergeEntries(project, built, projectFolder))
        commit.DeleteArchive(name);
    // With replaced given, archives the old project listed that the merged project no longer lists
    // are deleted too.
    if (replaced)
        for (const auto& name : ArchivesLeftBehind(*replaced, project, projectFolder))
            commit.DeleteArchive(name);
}

} // namespace korvane
