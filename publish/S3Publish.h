#pragma once

#include "publish/Publish.h"
#include "publish/S3Client.h"
#include "publish/S3Url.h"

#include <cstdint>
#include <string>

namespace korvane {

// Publishing to object storage: s3://BUCKET/PREFIX, a bucket as a store (S3Store.h) under the
// in-place order every destination follows (PublishOrder.h). No links there, so the layout is
// in place: archives with new names, then the changed ones in one parallel burst, then
// patchlist.xml; archives the live index lists and the project does not wait out the grace
// period. The record is the object PREFIX + PublishRecordName.
struct TS3PublishOptions {
    TPublishOptions Common; // Project, Grace, Force, DryRun, CodePage, Jobs, Wait (Dest unused)
    TS3Location Location;
    TS3Settings Settings;
    std::string CacheControl = "no-cache"; // of the archives; the index always has no-cache
    int ListPageSize = 1000;
};

struct TS3PublishReport {
    TPublishReport Common;
    // Requests by kind (TS3Request) and how many were sent again.
    std::array<uint64_t, size_t(TS3Request::Count_)> Requests{};
    uint64_t Retries = 0;
};

// The object keys of a publish.
std::string S3ArchiveKey(const TS3Location& location, const std::string& name); // '\\' -> '/'
std::string S3IndexKey(const TS3Location& location);
std::string S3RecordKey(const TS3Location& location);

// Raises what PublishToFolder raises (verify, refused), and ES3Error for a request that kept
// failing. The live patch set stays whole whenever the run stops.
TS3PublishReport PublishToS3(const TS3PublishOptions& options, const TPublishHooks& hooks = {});

} // namespace korvane
