#pragma once

// Where a patch set is published, from the text a user writes: a folder, [USER@]HOST:PATH
// (ssh and rsync) or s3://BUCKET/PREFIX. korvane-cli and the window open destinations here.

#include "model/CodePage.h"
#include "publish/Publish.h"
#include "publish/Releases.h"
#include "publish/S3Client.h"
#include "publish/S3Url.h"
#include "publish/SshPublish.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

enum class TDestinationKind { Folder, Ssh, S3 };

struct TDestination {
    TDestinationKind Kind = TDestinationKind::Folder;
    std::string Text; // as shown and reported: a folder ends with '/', HOST:PATH/, s3://...
    TSshTarget Ssh;
    TS3Location S3;
};

// Raises std::invalid_argument for an address ssh, rsync or S3 would read otherwise.
TDestination OpenDestination(std::string_view text);

// How a destination is reached beyond its address.
struct TDestinationAccess {
    std::string SshCommand; // empty: ssh
    TS3Settings S3;         // credentials from the environment only
};

// The S3 settings the environment gives: credentials, region, and AWS_ENDPOINT_URL for a
// compatible service. Raises std::runtime_error naming a missing variable.
TS3Settings S3SettingsFromEnvironment();

// Publishes to any destination (options.Dest is ignored); S3 is always in place.
TPublishReport PublishToDestination(const TDestination& dest, TPublishOptions options,
                                    const TDestinationAccess& access,
                                    const TPublishHooks& hooks = {});

// releases and rollback; object storage holds one patch set in place, so it has none:
// EPublishRefused says so.
std::vector<TReleaseInfo> ListReleasesAt(const TDestination& dest, const TDestinationAccess& access,
                                         const TCodePage& codePage, bool wait);
TRollback RollbackAt(const TDestination& dest, const TDestinationAccess& access,
                     const std::string& to, bool wait);

} // namespace korvane
