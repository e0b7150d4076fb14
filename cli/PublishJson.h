#pragma once

#include "cli/JsonOutput.h"
#include "publish/Publish.h"
#include "publish/PublishPlan.h"
#include "publish/PublishRecord.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace korvane::cli {

// The parts of publish's output every destination writes alike (docs/json.md).

// {"files": …, "bytes": …}
TJson CountJson(int64_t files, int64_t bytes);
// {"new": count, "changed": count, "unchanged": count, "gone": n}
TJson PlanJson(const TPublishPlan& plan);
// [{"name": …, "due": …}, …]
TJson PendingJson(const std::vector<TPendingRemoval>& pending);
// {"new": [{"name": …, "url": …}, …], "changed": […], "gone": […]}: the archives whose answer the
// publish changed, for a script that purges a CDN.
TJson ArchiveNamesJson(const TPublishPlan& plan, TDestNames destNames = {});

// The problems that stopped a publish, on standard error as verify words them, each line a
// message of this program.
void PrintPublishProblems(std::ostream& err, const EPublishVerify& e);

} // namespace korvane::cli
