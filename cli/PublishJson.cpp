/*
 * Builds the JSON pieces that the folder, SSH and S3 publish reports share, and prints verify
 * problems. Each builder returns a fresh object or array. PlanJson and ArchiveNamesJson walk the
 * plan's archive lists, while PrintPublishProblems writes one error line per problem.
 */
#include "cli/PublishJson.h"

#include "cli/ErrorPrefix.h"
#include "publish/HttpVerify.h"

namespace korvane::cli {

TJson CountJson(int64_t files, int64_t bytes) {
    TJson count = TJson::object();
    count["files"] = files;
    count["bytes"] = bytes;
    return count;
}

TJson PlanJson(const TPublishPlan& plan) {
    auto count = [](const std::vector<TArchiveRef>& archives) {
        // Each list becomes its count and total size. For example, archives of 100 and 300 bytes
        // give {"files":2,"bytes":400}.
        return CountJson(static_cast<int64_t>(archives.size()), TotalBytes(archives));
    };
    TJson json = TJson::object();
    json["new"] = count(plan.New);
    json["changed"] = count(plan.Changed);
    json["unchanged"] = count(plan.Unchanged);
    // Gone archives are counted only, without a size.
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

TJson ArchiveNamesJson(const TPublishPlan& plan, TDestNames destNames) {
    auto names = [&](const std::vector<TArchiveRef>& archives) {
        TJson list = TJson::array();
        for (const auto& archive : archives) {
            TJson item = TJson::object();
            PutName(item, "name", archive.Name);
            // As clients request it, relative to the base URL: what a CDN purge names.
            if (const auto url = ArchiveUrl("", archive.Name, destNames))
                item["url"] = *url;
            list.push_back(std::move(item));
        }
        return list;
    };
    TJson json = TJson::object();
    json["new"] = names(plan.New);
    json["changed"] = names(plan.Changed);
    json["gone"] = names(plan.Gone);
    return json;
}

void PrintPublishProblems(std::ostream& err, const EPublishVerify& e) {
    // An entry with three problems prints three lines, each with ErrorLine's prefix and the
    // entry's name.
    for (const auto& entry : e.Problems)
        for (const auto& p : entry.Problems)
            ErrorLine(err) << entry.Name << ": " << p << '\n';
}

} // namespace korvane::cli
