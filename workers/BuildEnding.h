#pragma once

#include "model/PatchItem.h"
#include "model/ProjectCommit.h"
#include "model/hashtable.h"
#include "workers/BuildBatch.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace korvane {

// How a build ends, in both programs: the batch's entries taken into the change, the archives
// the change leaves behind deleted with it, and one commit that says how it went.

// Why a file of a batch has no entry: "the file no longer exists", the build's own reason, or
// "the archive could not be built".
std::string FailureReason(const TBuildResult& result);

struct TBuildTally {
    int Built = 0;
    int Unchanged = 0;
};

// "<built> built, <unchanged> unchanged, ": the start of every build's summary line.
std::string TallyText(const TBuildTally& tally);

// Where each of files builds its archive in commit (TBatchHooks::StagingPath): in its place
// when listed has no entry for the file and nothing is there yet (TProjectCommit::PlaceNew),
// staged otherwise. Raises the errors of PlaceNew.
std::function<std::string(size_t index)> ArchivePaths(TProjectCommit& commit,
                                                      const std::vector<TFileItem*>& files,
                                                      const tStringHash<TPatchItem>* listed);

// Moves the entries of every file the batch built or reused into built (keyed by the
// original's name); each built archive is staged in commit. failed hears of every other file
// that was done, by its index, in the files' order. Files never started are passed over.
TBuildTally TakeBatch(TBatchResult& batch, TProjectCommit& commit, tStringHash<TPatchItem>& built,
                      const std::function<void(size_t index, const TBuildResult&)>& failed);

// built merges into project (see MergeEntries); the archives this leaves listed nowhere, and
// those of replaced (the project a new one replaces, when given) that project no longer
// lists, are deleted by commit.
void MergeBuilt(tStringHash<TPatchItem>& project, tStringHash<TPatchItem>& built,
                const tStringHash<TPatchItem>* replaced, const std::string& projectFolder,
                TProjectCommit& commit);

} // namespace korvane
