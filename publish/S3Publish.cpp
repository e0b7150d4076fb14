/*
 * Builds object keys by joining the location's prefix with a name, and runs a publish by driving
 * the shared PublishTo order against a TS3Store, then copying the store's request counts into the
 * report.
 */
#include "publish/S3Publish.h"

#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "publish/PublishOrder.h"
#include "publish/PublishRecord.h"
#include "publish/S3Store.h"

namespace korvane {

std::string S3ArchiveKey(const TS3Location& location, const std::string& name) {
    return location.Prefix + NativeName(name);
}

std::string S3IndexKey(const TS3Location& location) {
    return location.Prefix + PatchListName;
}

std::string S3RecordKey(const TS3Location& location) {
    return location.Prefix + PublishRecordName;
}

// Request counts are read only after PublishTo returns; an exception from it propagates without a
// report.
TS3PublishReport PublishToS3(const TS3PublishOptions& options, const TPublishHooks& hooks) {
    TS3Store store(options);
    TS3PublishReport result;
    result.Common = PublishTo(store, options.Common, hooks);
    store.CountRequests(result);
    return result;
}

} // namespace korvane
