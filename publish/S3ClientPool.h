/*
 * Keeps idle TS3Client objects so parallel transfers reuse open connections. Borrow returns a
 * TLease that owns one client, and the lease's destructor gives it back to the idle list. No
 * client is destroyed before the pool, so the pool ends up holding as many clients as were ever
 * borrowed at once.
 */
#pragma once

#include "publish/S3Client.h"

#include <memory>
#include <mutex>
#include <vector>

namespace korvane {

// Clients for parallel transfers: each thread borrows one (its connection stays open) and
// gives it back, so that a run makes as many connections as it has jobs.
class TS3ClientPool {
public:
    TS3ClientPool(const TS3Settings& settings, std::string bucket, TS3Counters& counters)
        : FSettings(settings), FBucket(std::move(bucket)), FCounters(counters) {}

    class TLease {
    public:
        TLease(TS3ClientPool& pool, std::unique_ptr<TS3Client> client)
            : FPool(pool), FClient(std::move(client)) {}
        ~TLease() { FPool.GiveBack(std::move(FClient)); }
        TLease(const TLease&) = delete;
        TLease& operator=(const TLease&) = delete;
        TS3Client* operator->() const { return FClient.get(); }
        TS3Client& operator*() const { return *FClient; }

    private:
        TS3ClientPool& FPool;
        std::unique_ptr<TS3Client> FClient;
    };

    TLease Borrow() {
        {
            std::lock_guard lock(FMutex);
            if (!FIdle.empty()) {
                auto client = std::move(FIdle.back());
                FIdle.pop_back();
                return TLease(*this, std::move(client));
            }
        }
        return TLease(*this, std::make_unique<TS3Client>(FSettings, FBucket, &FCounters));
    }

private:
    void GiveBack(std::unique_ptr<TS3Client> client) {
        // Cleared before the client goes idle, so a progress callback bound to one borrower's
        // hooks is not called during the next borrower's requests.
        client->OnSent = nullptr;
        std::lock_guard lock(FMutex);
        FIdle.push_back(std::move(client));
    }

    // Held by reference: the settings passed in must outlive the pool, because Borrow reads them
    // whenever it makes a new client.
    const TS3Settings& FSettings;
    std::string FBucket;
    TS3Counters& FCounters;
    std::mutex FMutex;
    std::vector<std::unique_ptr<TS3Client>> FIdle;
};

} // namespace korvane
