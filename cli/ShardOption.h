#pragma once

#include "model/Shard.h"

#include <functional>
#include <string>

namespace korvane::cli {

using TEnvironment = std::function<const char*(const char* name)>;

// The value of --shard: "K/N" with 1 <= K <= N, or "auto" for the position a job engine
// gives the task (Slurm job arrays, Kubernetes Indexed Jobs, GitLab parallel jobs). Raises
// TUsageError naming what is wrong.
TShard ParseShard(const std::string& text, const TEnvironment& environment);

} // namespace korvane::cli
