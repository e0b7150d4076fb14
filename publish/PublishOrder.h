#pragma once

// The order of a publish, written once for every destination: each store (a folder, SSH, a
// bucket) only carries out the steps (Store.h).

#include "publish/Publish.h"
#include "publish/PublishRecord.h"
#include "publish/PublishSource.h"
#include "publish/Store.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

// Publishes the project to store: the layout options ask for, or the one DEST holds (releases
// for a new DEST where the store keeps releases, in place otherwise). Raises EPublishVerify,
// EPublishRefused, EPublishInUse, or the store's errors.
TPublishReport PublishTo(TStore& store, const TPublishOptions& options,
                         const TPublishHooks& hooks = {});

// What both layouts share: the options, the hooks, the project, DEST and its record.
struct TPublishRun {
    const TPublishOptions& Options;
    const TPublishHooks& Hooks;
    TStore& Store;
    TPublishSource& Source;
    std::optional<TPublishRecord> Record;
    std::string NamesForm = {}; // the code page DEST holds archive names in; empty: UTF-8
    // DEST's own patchlist.xml, where the choice of layout read it already.
    std::optional<std::string> FlatIndex = {};
    bool FlatIndexRead = false;

    void At(TPublishStep step) const;
    bool Stopped() const;
    // Refuses a live index this record does not know, unless forced.
    void CheckLiveIndex(std::optional<uint32_t> liveCrc) const;
    // The live index: its CRC-32 and entries, nothing when there is none.
    std::optional<uint32_t> ReadLiveIndex(const std::string& name,
                                          tStringHash<TPatchItem>& entries) const;
    // The project's check of what is about to go out (the decode check of each archive sent);
    // what is not sent is not read. Raises EPublishVerify.
    void CheckOutgoing(const std::vector<const std::vector<TArchiveRef>*>& lists) const;
    // Writes the record (with NamesForm) when it says something new.
    void WriteRecord(const TPublishRecord& record);
    // The figures of a put, added to the report.
    void Count(TPublishReport& report, const TPutTally& tally) const;
};

TPublishReport PublishReleasesTo(TPublishRun& run, TReleaseStore& store);
TPublishReport PublishInPlaceTo(TPublishRun& run);

} // namespace korvane
