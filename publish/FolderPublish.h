#pragma once

// The two layouts of a publish to a local folder; PublishToFolder picks one.

#include "publish/Publish.h"
#include "publish/PublishRecord.h"
#include "publish/PublishSource.h"

#include <optional>

namespace korvane {

// What both layouts need: the options, the hooks, the project and DEST's record.
struct TFolderPublish {
    const TPublishOptions& Options;
    const TPublishHooks& Hooks;
    TPublishSource& Source;
    std::optional<TPublishRecord> Record;

    void At(TPublishStep step) const {
        if (Hooks.AtStep)
            Hooks.AtStep(step);
    }
    bool Stopped() const { return Hooks.Stop && Hooks.Stop(); }
    void ArchiveDone() const {
        if (Hooks.ArchiveDone)
            Hooks.ArchiveDone();
    }
    // Refuses a live index this record does not know, unless forced.
    void CheckLiveIndex(std::optional<uint32_t> liveCrc) const;
};

TPublishReport PublishReleases(TFolderPublish& run);
TPublishReport PublishInPlace(TFolderPublish& run);

} // namespace korvane
