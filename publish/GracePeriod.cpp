/*
 * Turns a duration such as 7d into seconds, and splits the archives due for removal into those to
 * remove now and those to keep waiting, merging the record's pending removals with the plan's gone
 * archives.
 */
#include "publish/GracePeriod.h"

#include "model/WholeNumber.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <stdexcept>

namespace korvane {

std::chrono::seconds ParseDuration(std::string_view text) {
    // "0" alone needs no unit. Otherwise the last character is the unit and the rest must be a
    // whole number of at least 0, so "7d" gives 7 × 24 h = 604800 s, while "", "7" and "-1s"
    // throw.
    if (text == "0")
        return std::chrono::seconds(0);
    const auto number =
        text.empty() ? std::nullopt : ParseWhole<int64_t>(text.substr(0, text.size() - 1));
    if (!number || *number < 0)
        throw std::invalid_argument("'" + std::string(text) +
                                    "' is not a duration (0, or a number with s, m, h or d)");
    const int64_t value = *number;
    switch (text.back()) {
    case 's':
        return std::chrono::seconds(value);
    case 'm':
        return std::chrono::minutes(value);
    case 'h':
        return std::chrono::hours(value);
    case 'd':
        return std::chrono::hours(24 * value);
    default:
        throw std::invalid_argument("'" + std::string(text) +
                                    "' is not a duration (0, or a number with s, m, h or d)");
    }
}

TRemovals PlanRemovals(const std::vector<TPendingRemoval>& pending, const TPublishPlan& plan,
                       int64_t now, std::chrono::seconds grace) {
    // Every name the new index lists; such a name is not removed even when pending.
    std::set<std::string> listed;
    for (const auto* list : {&plan.New, &plan.Changed, &plan.Unchanged})
        for (const auto& archive : *list)
            listed.insert(archive.Name);
    // Keyed by name, so an archive both pending and gone merges into one entry, and the lists come
    // out in name order. E.g. a pending due time of now+100 with a grace of 60 becomes now+60;
    // with a grace of 0, every entry is due now.
    std::map<std::string, int64_t> due;
    // A shorter grace period than the one an archive waits out applies from now.
    for (const auto& p : pending)
        if (!listed.count(p.Name))
            due.emplace(p.Name, std::min(p.Due, now + grace.count()));
    for (const auto& archive : plan.Gone)
        if (auto [it, added] = due.emplace(archive.Name, now + grace.count()); !added)
            it->second = std::min(it->second, now + grace.count());
    TRemovals removals;
    for (const auto& [name, when] : due) {
        // Anything due at or before now is removed now.
        if (when <= now)
            removals.Now.push_back(name);
        else
            removals.Later.push_back({name, when});
    }
    return removals;
}

} // namespace korvane
