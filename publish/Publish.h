#pragma once

#include "publish/DestNames.h"
#include "publish/GracePeriod.h"
#include "publish/PublishPlan.h"
#include "workers/VerifyProject.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {

// Publishing a project folder to the place clients download from, without a client ever
// seeing an index whose archives are not all there.
//
// Releases layout: DEST/releases/<ID>/ holds a whole patch set, DEST/current is a symbolic
// link to the live one, replaced in one rename; clients read <server>/current/.
// In place: the patch set lies flat in DEST; new names first, changed archives under
// temporary names renamed in one burst, then the index; archives no index lists wait out a
// grace period.
enum class TPublishLayout { Releases, InPlace };

// The points a publish passes, in order; a test stops the run at each.
enum class TPublishStep {
    Verified, // the project checked, nothing copied yet
    Copied,   // every archive copied or linked (releases: into the staging folder)
    Staged,   // releases: the release complete under its ID; in place: the record says "next"
    Switched, // releases: current points to the release; in place: the burst and the index
    Recorded, // the record names the new index
    Cleaned,  // old releases, due archives and leftovers removed
};
const char* StepName(TPublishStep step);

struct TPublishOptions {
    std::string Project;                  // folder, ends with '/'
    std::string Dest;                     // folder, ends with '/'
    std::optional<TPublishLayout> Layout; // empty: what DEST holds, releases for a new DEST
    int Keep = 5;                         // releases kept, with the live and previous ones
    std::chrono::seconds Grace = DefaultGrace;
    bool GraceGiven = false; // Grace was asked for: the releases layout refuses it
    bool Force = false;      // publish over a live index Korvane did not publish last
    bool Wait = false;       // wait for another publish to DEST instead of failing
    bool DryRun = false;
    TCodePage CodePage{TCodePage::Default}; // of the names in the index
    // Archive names at DEST: UTF-8 as in the project, or in CodePage for clients that ask for
    // the code page's bytes (a folder or SSH; a bucket's keys are UTF-8). Empty: the form DEST
    // holds, UTF-8 for a new DEST. A DEST keeps the form it began with.
    std::optional<TNameForm> DestNames;
    int Jobs = 1; // archives verified at once
    // Each archive sent is also decoded first (verify's whole check); otherwise its size and
    // CRC-32 are checked as it is read for sending.
    bool DecodeCheck = false;
};

struct TPublishHooks {
    std::function<void(int64_t archives, int64_t bytes)> Start; // before copying
    std::function<void(int64_t bytes)> Progress;                // bytes copied, linked or kept
    std::function<void()> ArchiveDone;                          // after each archive
    std::function<void(TPublishStep)> AtStep;
    std::function<bool()> Stop; // true: stop before the next archive (nothing live changes)
    TVerifyHooks Check;         // the project's check before anything is copied
};

struct TPublishReport {
    TPublishLayout Layout = TPublishLayout::Releases;
    bool DryRun = false;
    bool AlreadyLive = false; // the live index is the project's: nothing to do
    uint32_t IndexCrc = 0;
    std::string Release;  // releases: the ID made live
    std::string Previous; // releases: the ID live before
    TPublishPlan Plan;
    int64_t CopiedFiles = 0, CopiedBytes = 0; // transferred
    int64_t LinkedFiles = 0, LinkedBytes = 0; // hard links of the live release
    int64_t KeptFiles = 0, KeptBytes = 0;     // already there, whole, from a stopped run
    std::vector<std::string> Removed;         // archives (in place) or releases removed
    int64_t RemovedBytes = 0;
    std::vector<TPendingRemoval> Pending; // in place: archives waiting out the grace period
    std::string DestNames;                // the code page DEST holds archive names in; empty: UTF-8
    double WindowMs = 0;         // in place: how long a changed archive was live before its index
    bool WindowMeasured = false; // WindowMs was measured (over SSH the burst runs on the server)
    bool Stopped = false;        // hooks.Stop said so; the live patch set is as it was
    // With wait: another publish held DEST and made this index live meanwhile; this run
    // replaced it (an older build may replace a newer one: the caller says so).
    std::optional<uint32_t> ReplacedAfterWait;
};

// The project failed its check; nothing was copied.
class EPublishVerify : public std::runtime_error {
public:
    EPublishVerify(std::vector<TEntryProblems> problems)
        : std::runtime_error("the project has problems; nothing was published"),
          Problems(std::move(problems)) {}
    std::vector<TEntryProblems> Problems;
};

// Another publish holds DEST.
class EPublishInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// DEST's state forbids the publish: a live index Korvane did not publish last, a layout that
// does not fit.
class EPublishRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Publishes to a local folder (a web root, a mounted share). Raises the errors above, or
// Exception for a file that cannot be read or written.
TPublishReport PublishToFolder(const TPublishOptions& options, const TPublishHooks& hooks = {});

} // namespace korvane
