#pragma once

#include "model/ProjectSession.h"
#include "model/ShardPart.h"
#include "workers/BuildEnding.h"

#include <vector>

namespace korvane {

// What a merge of shard parts did, for the caller to report.
struct TShardMergeResult {
    TCommitOutcome Outcome;
    TBuildTally Tally;                  // of every part's entries
    std::vector<TShardProblem> Skipped; // what the scan left out, once (every shard saw it)
    std::vector<TShardProblem> Failed;  // the files the shards could not build
};

// Checks every shard part in the session's project (the set complete, no shard still
// running, the index the shards read, every archive where its part says and whole) and
// commits them as one index, the parts and staging folders going with the commit. Raises
// EShardError (one line per problem) when anything does not hold; nothing changes then.
TShardMergeResult MergeShards(TProjectSession& session);

} // namespace korvane
