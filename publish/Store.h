#pragma once

// What a publish needs of a destination, whatever it is: a local folder, a server over SSH,
// a bucket. The order of a publish (PublishOrder.h) is written once above these operations;
// a destination is an adapter that does each one its own way (a file call, one rsync or one
// script per step, parallel requests). Names are relative to DEST; archives keep the
// project's names (UTF-8, backslashes) and the store writes them in DEST's form (Names()).

#include "publish/DestNames.h"
#include "publish/Publish.h"
#include "publish/PublishPlan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// What one put did, or (dry run) would do.
struct TPutTally {
    int64_t CopiedFiles = 0, CopiedBytes = 0; // transferred
    int64_t LinkedFiles = 0, LinkedBytes = 0; // hard links of the live release
    int64_t KeptFiles = 0, KeptBytes = 0;     // already there, whole, from a stopped run
    bool Stopped = false;                     // hooks.Stop said so; the put ended early

    TPutTally& operator+=(const TPutTally& other);
};

// Where a put writes.
struct TPutTarget {
    std::string Folder;   // relative to DEST, '/' separators, empty or ending with '/'
    std::string LinkFrom; // a folder (same form) whose file of the same name and size is
                          // linked instead of copied: the live release
    bool DryRun = false;  // count only, write nothing
};

class TStore {
public:
    virtual ~TStore() = default;

    // DEST as messages name it: a folder ending with '/', HOST:PATH/, s3://BUCKET/PREFIX/.
    virtual std::string Where() const = 0;

    // How DEST holds archive names: set by the order before the first call.
    virtual void UseNames(const TDestNames& names) { FNames = names; }
    // False where DEST holds UTF-8 names only (a bucket's keys).
    virtual bool HoldsCodePageNames() const { return true; }

    // Holds DEST for the store's life when it exists (EPublishInUse when another run holds it
    // and wait is false). A missing DEST reads as an empty one, and nothing is made; without
    // write (a dry run, a listing) nothing is made at all, not even a lock file.
    virtual void Lock(bool wait, bool write) = 0;
    // Lock (or Create) waited for another run that held DEST.
    virtual bool Waited() const { return false; }
    // Makes DEST (not its parent: a mistyped path is an error) and holds it, before the first
    // write. Does nothing when DEST is there.
    virtual void Create() = 0;

    // A small file of DEST (the index, the record, a release's index as
    // "releases/<ID>/patchlist.xml"); nothing when there is none. Raises EPublishRefused when
    // it holds more than maxBytes or is not a regular file.
    virtual std::optional<std::string> Read(const std::string& name, size_t maxBytes) = 0;
    // True when DEST's file name holds exactly bytes, without fetching it where the store can
    // tell otherwise (an ETag).
    virtual bool Holds(const std::string& name, std::string_view bytes);
    // Sizes of the archives at DEST under their own names; -1 where there is none.
    virtual std::vector<int64_t> Sizes(const std::vector<TArchiveRef>& archives) = 0;

    // Puts archives (from sourceDir, the project folder ending with '/') into target.Folder:
    // a whole copy already there is kept, a copy a stopped run cut short is completed or
    // redone; what reaches DEST is decided by size and CRC-32, never by a time. Stops between
    // (or within) archives when hooks.Stop says so.
    virtual TPutTally Put(const std::vector<TArchiveRef>& archives, const std::string& sourceDir,
                          const TPutTarget& target, const TPublishHooks& hooks) = 0;
    // Replaces a small file in one step, durable when this returns.
    virtual void Write(const std::string& name, std::string_view bytes) = 0;
    // Removes archives at DEST (never through a link); returns the bytes removed.
    virtual int64_t Remove(const std::vector<std::string>& names) = 0;

    // In place. The changed archives and the next index put where no client reads them, until
    // the burst; a store that cannot rename (a bucket) puts nothing aside and sends them in
    // the burst.
    virtual TPutTally PutAside(const std::vector<TArchiveRef>& changed,
                               const std::string& sourceDir, std::string_view indexBytes,
                               uint32_t indexCrc, bool dryRun, const TPublishHooks& hooks) = 0;
    // The switch in place: the changed archives into their names in one burst, then the index.
    // Returns how long a changed archive was live before its index (ms), where measured here.
    virtual std::optional<double> Burst(const std::vector<TArchiveRef>& changed,
                                        const std::string& sourceDir, std::string_view indexBytes,
                                        uint32_t indexCrc, const TPublishHooks& hooks) = 0;
    // Copies stopped runs left that no plan names any more (in place).
    virtual void RemoveLeftovers() = 0;

protected:
    TDestNames FNames;
};

// A destination that keeps releases: DEST/releases/<ID>/ and the link DEST/current.
class TReleaseStore : public TStore {
public:
    // The ID current points to; empty when there is none.
    virtual std::string LiveRelease() = 0;
    // True when DEST has a current link (even one to a missing release).
    virtual bool HasCurrent() = 0;
    // The releases, oldest first.
    virtual std::vector<std::string> ReleaseIds() = 0;
    // The staging folder's index written, checked against indexBytes, everything in it durable,
    // then renamed to releases/<id>.
    virtual void Complete(const std::string& staging, const std::string& id,
                          std::string_view indexBytes) = 0;
    // current -> releases/<id>, in one rename, durable.
    virtual void SwitchCurrent(const std::string& id) = 0;
    // Removes these releases and every staging folder.
    virtual void RemoveReleases(const std::vector<std::string>& ids) = 0;
};

// The staging folder of a release being made for an index: named after it, so that a
// stopped run's copies are found again by the next run of the same project.
std::string StagingFolder(uint32_t indexCrc);

} // namespace korvane
