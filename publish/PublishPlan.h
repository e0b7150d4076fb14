#pragma once

#include "model/PatchItem.h"
#include "model/hashtable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

// One archive of a patch set: relative name with backslashes, CRC-32 and size of its bytes.
struct TArchiveRef {
    std::string Name;
    uint32_t Crc = 0;
    int64_t Size = 0;
};

// What a publish does to the archives of the live patch set, whatever the store: names the
// live index does not list (new), names it lists with other bytes (changed, the ones a client
// holding the old index must not see early), the same bytes (unchanged) and names only the
// live index lists (gone). Each list is sorted by name.
struct TPublishPlan {
    std::vector<TArchiveRef> New;
    std::vector<TArchiveRef> Changed;
    std::vector<TArchiveRef> Unchanged;
    std::vector<TArchiveRef> Gone;
};

// project: the entries to publish, their archive sizes measured. live: the entries of the
// index clients read now (nullptr or empty for a first publish); a live archive counts as
// unchanged when its CRC-32 matches and, where its size is known, its size too.
TPublishPlan PlanPublish(const tStringHash<TPatchItem>& project,
                         const tStringHash<TPatchItem>* live);

int64_t TotalBytes(const std::vector<TArchiveRef>& archives);

} // namespace korvane
