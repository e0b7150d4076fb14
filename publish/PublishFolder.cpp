#include "publish/DestLock.h"
#include "publish/FolderPublish.h"
#include "publish/Releases.h"

#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"

#include <cerrno>
#include <optional>

#include <sys/stat.h>

namespace korvane {

const char* StepName(TPublishStep step) {
    switch (step) {
    case TPublishStep::Verified:
        return "verified";
    case TPublishStep::Copied:
        return "copied";
    case TPublishStep::Staged:
        return "staged";
    case TPublishStep::Switched:
        return "switched";
    case TPublishStep::Recorded:
        return "recorded";
    case TPublishStep::Cleaned:
        return "cleaned";
    }
    return "";
}

void TFolderPublish::CheckLiveIndex(std::optional<uint32_t> liveCrc) const {
    if (!liveCrc || Options.Force || (Record && Record->Knows(*liveCrc)))
        return;
    throw EPublishRefused("the live " + std::string(PatchListName) + " in \"" + Options.Dest +
                          "\" is not the one Korvane published last (changed by hand or by "
                          "another tool); --force publishes over it");
}

TPublishReport PublishToFolder(const TPublishOptions& options, const TPublishHooks& hooks) {
    // The project first: a run refused for it, like a dry run, leaves no trace in DEST.
    TPublishSource source = OpenPublishSource(options, hooks.Check);
    const bool exists = DirectoryExists(options.Dest);
    if (!exists && !options.DryRun && !ForceDirectories(options.Dest))
        throw EFCreateError(CannotCreateMessage(options.Dest, errno));
    std::optional<TDestLock> lock;
    if (!options.DryRun || FileExists(options.Dest + DestLockName))
        lock.emplace(options.Dest, options.Wait);

    struct stat status {};
    const bool hasCurrent = ::lstat((options.Dest + CurrentLink).c_str(), &status) == 0;
    const bool hasFlatIndex = FileExists(options.Dest + PatchListName);
    const TPublishLayout layout = options.Layout.value_or(
        hasCurrent || !hasFlatIndex ? TPublishLayout::Releases : TPublishLayout::InPlace);
    if (layout == TPublishLayout::Releases && hasFlatIndex)
        throw EPublishRefused("\"" + options.Dest +
                              "\" holds a patch set clients read directly; publish it --in-place");
    if (layout == TPublishLayout::InPlace && hasCurrent)
        throw EPublishRefused("\"" + options.Dest +
                              "\" holds releases; publish without --in-place");

    TFolderPublish run{options, hooks, source, ReadRecordFile(options.Dest)};
    run.At(TPublishStep::Verified);
    return layout == TPublishLayout::Releases ? PublishReleases(run) : PublishInPlace(run);
}

} // namespace korvane
