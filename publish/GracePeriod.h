#pragma once

#include "publish/PublishPlan.h"
#include "publish/PublishRecord.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

inline constexpr std::chrono::seconds DefaultGrace = std::chrono::hours(24);

// "0", or a whole number with a unit: 90s, 30m, 24h, 7d. Raises std::invalid_argument.
std::chrono::seconds ParseDuration(std::string_view text);

// Which archives to remove now and which keep waiting, after a publish whose plan is plan.
struct TRemovals {
    std::vector<std::string> Now;
    std::vector<TPendingRemoval> Later;
};

// pending: from the record; the plan's gone archives start their grace period now (an
// archive already waiting keeps its due time unless the grace period now ends sooner); a name
// the new index lists again is not removed. now in seconds since 1970.
TRemovals PlanRemovals(const std::vector<TPendingRemoval>& pending, const TPublishPlan& plan,
                       int64_t now, std::chrono::seconds grace);

} // namespace korvane
