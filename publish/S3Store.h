#pragma once

#include "publish/Digest.h"
#include "publish/S3ClientPool.h"
#include "publish/S3Publish.h"
#include "publish/Store.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvane {

// A bucket below a prefix: one patch set in place, no releases. One listing, made when the
// store is locked, answers every later question about what is there (sizes, ETags), so an
// unchanged archive costs no request of its own; archives go up in parallel, one connection
// per job. A bucket cannot rename: nothing is put aside, the changed archives go up in the
// burst itself.
class TS3Store : public TStore {
public:
    explicit TS3Store(const TS3PublishOptions& options);

    std::string Where() const override;
    bool HoldsCodePageNames() const override { return false; } // keys are UTF-8
    void Lock(bool wait, bool write) override;
    void Create() override {}
    std::optional<std::string> Read(const std::string& name, size_t maxBytes) override;
    bool Holds(const std::string& name, std::string_view bytes) override;
    std::vector<int64_t> Sizes(const std::vector<TArchiveRef>& archives) override;
    TPutTally Put(const std::vector<TArchiveRef>& archives, const std::string& sourceDir,
                  const TPutTarget& target, const TPublishHooks& hooks) override;
    void Write(const std::string& name, std::string_view bytes) override;
    int64_t Remove(const std::vector<std::string>& names) override;
    TPutTally PutAside(const std::vector<TArchiveRef>& changed, const std::string& sourceDir,
                       std::string_view indexBytes, uint32_t indexCrc, bool dryRun,
                       const TPublishHooks& hooks) override;
    std::optional<double> Burst(const std::vector<TArchiveRef>& changed,
                                const std::string& sourceDir, std::string_view indexBytes,
                                uint32_t indexCrc, const TPublishHooks& hooks) override;
    void RemoveLeftovers() override {}

    // Requests by kind and how many were sent again, so far.
    void CountRequests(TS3PublishReport& report) const;

private:
    struct TUpload {
        TArchiveRef Ref;
        std::string Key, Path;
        std::optional<TFileDigest> Digest;
        bool Held = false; // the bucket held these bytes already
        bool Sent = false; // uploaded by this store
    };

    const TS3Object* Listed(const std::string& key) const;
    std::vector<TUpload> Uploads(const std::vector<TArchiveRef>& archives,
                                 const std::string& sourceDir);
    // Marks each upload the bucket holds already (by ETag, else by the CRC-32 kept with it).
    void FindHeld(std::vector<TUpload>& uploads);
    // Uploads what is not held, in their order; stops between (and within) archives when stop
    // says so, and returns true then. Calls done after each upload.
    bool Upload(std::vector<TUpload>& uploads, const TPublishHooks& hooks,
                const std::function<bool()>& stop, const std::function<void()>& done = {});
    void Parallel(size_t count, const TPublishHooks& hooks,
                  const std::function<void(TS3Client&, size_t)>& task,
                  const std::atomic<bool>* stop = nullptr);

    const TS3PublishOptions& FOptions;
    TS3Settings FSettings;       // the pool keeps a reference: it lives as long as the store
    std::function<bool()> FStop; // what ends a transfer now; none during the burst
    std::mutex FHookMutex;       // the hooks are called from one thread at a time
    TS3Counters FCounters;
    TS3ClientPool FPool;
    std::map<std::string, TS3Object> FListed;
    std::vector<TUpload> FBurst;
};

} // namespace korvane
