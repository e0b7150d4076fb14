/*
 * Reads the text a user gives as a destination and sends publish, release listing and rollback to
 * the folder, ssh or S3 code. Parsing tries an s3 URL first, then refuses any other text holding
 * "://", then tries HOST:PATH, and takes anything left as a local folder. Object storage holds
 * only a patch set published in place. So the releases layout, the release list and rollback are
 * refused there, while the folder and ssh kinds pass on to their own functions.
 */
#include "publish/Destination.h"

#include "model/FileUtils.h"
#include "publish/S3Publish.h"

#include <cstdlib>
#include <stdexcept>

namespace korvane {

TDestination OpenDestination(std::string_view text) {
    TDestination dest;
    // An s3 URL also holds "://", so it must be parsed before the refusal below.
    if (const auto s3 = ParseS3Url(text)) {
        dest.Kind = TDestinationKind::S3;
        dest.S3 = *s3;
        // Text is rebuilt from the parsed bucket and prefix, so it shows them as the parser read
        // them.
        dest.Text = "s3://" + s3->Bucket + "/" + s3->Prefix;
    } else if (text.find("://") != std::string_view::npos) {
        // Read as HOST:PATH it would start ssh to a host named like its scheme.
        throw std::invalid_argument("\"" + std::string(text) +
                                    "\": publish takes a folder, HOST:PATH or s3://BUCKET/PREFIX");
    } else if (const auto ssh = ParseSshTarget(text)) {
        dest.Kind = TDestinationKind::Ssh;
        dest.Ssh = *ssh;
        dest.Text = ssh->Host + ":" + ssh->Path;
    } else {
        // Made absolute and given a trailing '/', the form TDestLock expects when it appends its
        // lock file name.
        dest.Text = IncludeTrailingPathDelimiter(ExpandFileName(text));
    }
    return dest;
}

TS3Settings S3SettingsFromEnvironment() {
    TS3Settings settings;
    settings.Credentials = S3CredentialsFromEnvironment();
    settings.Region = S3RegionFromEnvironment();
    // An empty AWS_ENDPOINT_URL counts as unset; a set one is checked before it is used.
    if (const char* endpoint = std::getenv("AWS_ENDPOINT_URL"); endpoint && *endpoint) {
        CheckS3Endpoint(endpoint);
        settings.Endpoint = endpoint;
    }
    return settings;
}

TPublishReport PublishToDestination(const TDestination& dest, TPublishOptions options,
                                    const TDestinationAccess& access, const TPublishHooks& hooks) {
    // options arrive by value, so Dest can be overwritten with the destination's text without
    // changing the caller's copy.
    options.Dest = dest.Text;
    switch (dest.Kind) {
    case TDestinationKind::Folder:
        return PublishToFolder(options, hooks);
    case TDestinationKind::Ssh:
        return PublishOverSsh(options, dest.Ssh, access.SshCommand, hooks);
    case TDestinationKind::S3: {
        // Refused before any S3 settings are built or any request is made.
        if (options.Layout == TPublishLayout::Releases)
            throw EPublishRefused("\"" + dest.Text +
                                  "\": object storage takes a patch set in place only");
        TS3PublishOptions s3;
        s3.Common = options;
        s3.Location = dest.S3;
        s3.Settings = access.S3;
        // Only the Common part of the S3 report goes back to the caller.
        return PublishToS3(s3, hooks).Common;
    }
    }
    // Reached only for a Kind value outside the enum, and gives an empty report.
    return {};
}

namespace {

[[noreturn]] void NoReleases(const TDestination& dest) {
    throw EPublishRefused("\"" + dest.Text +
                          "\" holds one patch set in place (object storage): it has no releases");
}

} // namespace

std::vector<TReleaseInfo> ListReleasesAt(const TDestination& dest, const TDestinationAccess& access,
                                         const TCodePage& codePage, bool wait) {
    switch (dest.Kind) {
    case TDestinationKind::Ssh:
        return ListReleasesOverSsh(dest.Ssh, access.SshCommand, codePage, wait);
    case TDestinationKind::S3:
        // NoReleases never returns, so control cannot fall through into the Folder case.
        NoReleases(dest);
    case TDestinationKind::Folder:
        break;
    }
    // Only the Folder case gets here.
    return ListReleases(dest.Text, codePage, wait);
}

TRollback RollbackAt(const TDestination& dest, const TDestinationAccess& access,
                     const std::string& to, bool wait) {
    switch (dest.Kind) {
    case TDestinationKind::Ssh:
        return RollbackOverSsh(dest.Ssh, access.SshCommand, to, wait);
    case TDestinationKind::S3:
        // As above, this throws and cannot fall through.
        NoReleases(dest);
    case TDestinationKind::Folder:
        break;
    }
    return Rollback(dest.Text, to, wait);
}

} // namespace korvane
