#pragma once

#include "cli/JsonOutput.h"
#include "publish/PublishPlan.h"
#include "publish/PublishRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::cli {

// The parts of publish's JSON document every destination writes alike (docs/json.md).

// {"files": …, "bytes": …}
TJson CountJson(int64_t files, int64_t bytes);
// {"new": count, "changed": count, "unchanged": count, "gone": n}
TJson PlanJson(const TPublishPlan& plan);
// [{"name": …, "due": …}, …]
TJson PendingJson(const std::vector<TPendingRemoval>& pending);

} // namespace korvane::cli
