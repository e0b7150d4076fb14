/*
 * Sorts the project's archives against the live index's into new, changed, unchanged and gone,
 * matching by exact file name. Ordered maps on both sides keep each list sorted by name, and
 * entries sharing a file name collapse into one.
 */
#include "publish/PublishPlan.h"

#include <algorithm>
#include <map>

namespace korvane {

namespace {

// Archive names as the server stores them: exact bytes, since a web server's file system
// tells letter case apart.
std::map<std::string, TArchiveRef> ByArchiveName(const tStringHash<TPatchItem>& entries) {
    std::map<std::string, TArchiveRef> archives;
    entries.ForEach([&](const std::string&, const TPatchItem& item) {
        archives[item.FileName] = {item.FileName, item.Checksum, item.Size};
    });
    return archives;
}

} // namespace

TPublishPlan PlanPublish(const tStringHash<TPatchItem>& project,
                         const tStringHash<TPatchItem>* live) {
    const auto next = ByArchiveName(project);
    // With no live index, every project archive comes out new.
    const auto now = live ? ByArchiveName(*live) : std::map<std::string, TArchiveRef>{};
    TPublishPlan plan;
    for (const auto& [name, archive] : next) {
        const auto it = now.find(name);
        // A negative live size means unknown, so in that case the CRC alone decides whether an
        // archive is unchanged.
        if (it == now.end())
            plan.New.push_back(archive);
        else if (it->second.Crc == archive.Crc &&
                 (it->second.Size < 0 || it->second.Size == archive.Size))
            plan.Unchanged.push_back(archive);
        else
            plan.Changed.push_back(archive);
    }
    for (const auto& [name, archive] : now)
        if (!next.count(name))
            plan.Gone.push_back(archive);
    return plan;
}

int64_t TotalBytes(const std::vector<TArchiveRef>& archives) {
    int64_t total = 0;
    // Negative sizes count as zero: sizes 100, -1 and 50 total 150.
    for (const auto& archive : archives)
        total += std::max<int64_t>(archive.Size, 0);
    return total;
}

} // namespace korvane
