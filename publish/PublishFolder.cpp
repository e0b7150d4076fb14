/*
 * Publishes to a local folder by running the common publish order on a folder store for DEST.
 */
#include "publish/FolderStore.h"
#include "publish/PublishOrder.h"

namespace korvane {

TPublishReport PublishToFolder(const TPublishOptions& options, const TPublishHooks& hooks) {
    TFolderStore store(options.Dest);
    return PublishTo(store, options, hooks);
}

} // namespace korvane
