#include "cli/PublishJson.h"

namespace korvane::cli {

TJson CountJson(int64_t files, int64_t bytes) {
    TJson count = TJson::object();
    count["files"] = files;
    count["bytes"] = bytes;
    return count;
}

TJson PlanJson(const TPublishPlan& plan) {
    auto count = [](const std::vector<TArchiveRef>& archives) {
        return CountJson(static_cast<int64_t>(archives.size()), TotalBytes(archives));
    };
    TJson json = TJson::object();
    json["new"] = count(plan.New);
    json["changed"] = count(plan.Changed);
    json["unchanged"] = count(plan.Unchanged);
    json["gone"] = static_cast<int64_t>(plan.Gone.size());
    return json;
}

TJson PendingJson(const std::vector<TPendingRemoval>& pending) {
    TJson list = TJson::array();
    for (const auto& p : pending) {
        TJson item = TJson::object();
        PutName(item, "name", p.Name);
        item["due"] = p.Due;
        list.push_back(std::move(item));
    }
    return list;
}

} // namespace korvane::cli
