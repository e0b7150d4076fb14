#include "publish/S3Publish.h"

#include "model/EntryName.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "model/UnixTime.h"
#include "model/WholeNumber.h"
#include "publish/Digest.h"
#include "publish/GracePeriod.h"
#include "publish/PublishRecord.h"
#include "publish/PublishSource.h"
#include "publish/S3ClientPool.h"
#include "workers/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace korvane {

namespace {

std::string Slashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

bool IsArchiveKey(const std::string& key) {
    constexpr std::string_view Suffix = ".lzma";
    if (key.size() < Suffix.size())
        return false;
    std::string tail = key.substr(key.size() - Suffix.size());
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == Suffix;
}

// One archive of the project and what the bucket holds under its key.
struct TItem {
    TArchiveRef Ref;
    std::string Key;
    std::string Path;
    const TS3Object* Remote = nullptr;
    std::optional<TFileDigest> Digest;
};

// A stop ends a transfer or a back-off at once, not only between archives.
TS3Settings WithStop(TS3Settings settings, const TPublishHooks& hooks) {
    if (!settings.Stop && hooks.Stop)
        settings.Stop = hooks.Stop;
    return settings;
}

class TS3Run {
public:
    TS3Run(const TS3PublishOptions& options, const TPublishHooks& hooks)
        : Options(options), Hooks(hooks), Settings(WithStop(options.Settings, hooks)),
          Pool(Settings, options.Location.Bucket, Counters) {}

    const TS3PublishOptions& Options;
    const TPublishHooks& Hooks;
    const TS3Settings Settings; // the pool keeps a reference: it lives as long as the run
    TS3Counters Counters;
    TS3ClientPool Pool;

    void At(TPublishStep step) const {
        if (Hooks.AtStep)
            Hooks.AtStep(step);
    }
    bool Stopped() const { return Hooks.Stop && Hooks.Stop(); }

    // task(i) for every i on the run's jobs, each with a client of its own.
    void Parallel(size_t count, const std::function<void(TS3Client&, size_t)>& task,
                  const std::atomic<bool>* stop = nullptr) {
        RunPool(
            count, std::max(1, Options.Common.Jobs),
            [&](size_t i) {
                auto client = Pool.Borrow();
                if (Hooks.Progress)
                    client->OnSent = [this](uint64_t bytes) {
                        Hooks.Progress(static_cast<int64_t>(bytes));
                    };
                task(*client, i);
            },
            {}, std::chrono::milliseconds(250), stop);
    }

    void Put(TS3Client& client, TItem& item) {
        if (!item.Digest)
            item.Digest = DigestFile(item.Path);
        if (!item.Digest || item.Digest->Size != static_cast<uint64_t>(item.Ref.Size) ||
            item.Digest->Crc32 != item.Ref.Crc)
            throw EPublishRefused(item.Ref.Name + " changed in the project during the publish");
        client.PutFile(item.Key, item.Path,
                       {Options.CacheControl, "application/octet-stream", item.Digest->Crc32,
                        item.Digest->Md5Base64});
        if (Hooks.ArchiveDone)
            Hooks.ArchiveDone();
    }

    void PutRecord(const TPublishRecord& record) {
        auto client = Pool.Borrow();
        client->PutBytes(S3RecordKey(Options.Location), FormatPublishRecord(record),
                         {"no-cache", "text/plain; charset=utf-8", std::nullopt, {}});
    }
};

// Whether the bucket's object holds the archive's bytes: the ETag of a single-part upload is
// its MD5, S3's ETag of an upload in parts follows from the parts' MD5s; where the ETag is
// neither (a service computing it otherwise), the CRC-32 kept in the metadata tells.
bool SameBytes(TS3Client& client, TItem& item, const TS3Settings& settings) {
    if (!item.Remote || item.Remote->Size != static_cast<uint64_t>(item.Ref.Size))
        return false;
    const bool parts = item.Remote->Size > settings.MultipartThreshold;
    item.Digest = DigestFile(item.Path, parts ? settings.PartSize : 0);
    if (!item.Digest)
        return false; // the upload reports the file
    if (item.Remote->ETag == item.Digest->Md5Hex ||
        (parts && item.Remote->ETag == item.Digest->MultipartETag))
        return true;
    const auto head = client.Head(item.Key);
    return head && head->Size == item.Digest->Size &&
           head->Crc32 == Hex8(item.Digest->Crc32, TLetterCase::Lower);
}

} // namespace

std::string S3ArchiveKey(const TS3Location& location, const std::string& name) {
    return location.Prefix + Slashes(name);
}

std::string S3IndexKey(const TS3Location& location) {
    return location.Prefix + PatchListName;
}

std::string S3RecordKey(const TS3Location& location) {
    return location.Prefix + PublishRecordName;
}

TS3PublishReport PublishToS3(const TS3PublishOptions& options, const TPublishHooks& hooks) {
    TS3PublishReport result;
    TPublishReport& report = result.Common;
    report.Layout = TPublishLayout::InPlace;
    report.DryRun = options.Common.DryRun;

    TPublishSource source = OpenPublishSource(options.Common);
    VerifyPublishSource(source, options.Common, hooks.Check);
    report.IndexCrc = source.IndexCrc;
    TS3Run run(options, hooks);
    run.At(TPublishStep::Verified);
    const auto collect = [&] {
        for (size_t i = 0; i < result.Requests.size(); ++i)
            result.Requests[i] = run.Counters.Sent[i];
        result.Retries = run.Counters.Retries;
        return result;
    };

    const TS3Location& location = options.Location;
    std::map<std::string, TS3Object> listed;
    {
        auto client = run.Pool.Borrow();
        for (auto& object : client->List(location.Prefix, options.ListPageSize))
            listed.emplace(object.Key, std::move(object));
    }
    const auto find = [&](const std::string& key) -> const TS3Object* {
        const auto it = listed.find(key);
        return it == listed.end() ? nullptr : &it->second;
    };

    std::vector<TItem> items;
    source.Entries->ForEach([&](const std::string&, const TPatchItem& entry) {
        TItem item;
        item.Ref = {entry.FileName, entry.Checksum, entry.Size};
        item.Key = S3ArchiveKey(location, entry.FileName);
        item.Path = source.Dir + NativeName(entry.FileName);
        item.Remote = find(item.Key);
        items.push_back(std::move(item));
    });
    std::sort(items.begin(), items.end(),
              [](const TItem& a, const TItem& b) { return a.Ref.Name < b.Ref.Name; });
    std::vector<char> same(items.size(), 0);
    run.Parallel(items.size(), [&](TS3Client& client, size_t i) {
        same[i] = SameBytes(client, items[i], options.Settings);
    });
    std::vector<size_t> fresh, changed;
    std::set<std::string> projectKeys;
    for (size_t i = 0; i < items.size(); ++i) {
        projectKeys.insert(items[i].Key);
        if (same[i])
            report.Plan.Unchanged.push_back(items[i].Ref);
        else if (items[i].Remote) {
            report.Plan.Changed.push_back(items[i].Ref);
            changed.push_back(i);
        } else {
            report.Plan.New.push_back(items[i].Ref);
            fresh.push_back(i);
        }
    }
    // Archives under the prefix that no entry lists, outside another patch set below it: a run
    // that removes nothing leaves them alone, unless the record says they wait for removal.
    const std::string indexKey = S3IndexKey(location);
    std::vector<std::string> nested;
    for (const auto& [key, object] : listed)
        if (key != indexKey && key.ends_with(std::string("/") + PatchListName))
            nested.push_back(key.substr(0, key.size() - std::strlen(PatchListName)));
    bool orphans = false;
    for (const auto& entry : listed) {
        const std::string& key = entry.first; // a lambda may not capture a structured binding
        orphans = orphans || (IsArchiveKey(key) && !projectKeys.count(key) &&
                              std::none_of(nested.begin(), nested.end(), [&](const auto& prefix) {
                                  return key.starts_with(prefix);
                              }));
    }

    const TFileDigest indexDigest = DigestBytes(source.IndexBytes);
    const TS3Object* liveIndex = find(indexKey);
    const bool indexLive =
        liveIndex && liveIndex->ETag == indexDigest.Md5Hex && liveIndex->Size == indexDigest.Size;
    // Nothing new or changed, the index is live, nothing waits: the listing was all it took.
    // (A record a stopped run left names this index as its next one, which keeps it known.)
    if (indexLive && fresh.empty() && changed.empty() && !orphans) {
        report.AlreadyLive = true;
        return collect();
    }

    TPublishRecord record;
    if (const TS3Object* object = find(S3RecordKey(location))) {
        const std::string where = "s3://" + location.Bucket + "/" + S3RecordKey(location);
        if (object->Size > MaxRecordBytes)
            throw EPublishRefused(RecordTooLarge(where, object->Size));
        auto client = run.Pool.Borrow();
        if (const auto text = client->Get(S3RecordKey(location))) {
            try {
                record = ParsePublishRecord(*text);
            } catch (const std::runtime_error& e) {
                throw EPublishRefused(where + ": " + e.what());
            }
        }
    }
    // A name the record gives that leads elsewhere ("../other/x.lzma") is not ours to remove.
    std::erase_if(record.Pending, [](const TPendingRemoval& pending) {
        return !EntryNameProblem(pending.Name).empty();
    });
    // The archives the live index lists and the project does not start their grace period:
    // only those, so that objects of other prefixes below this one are never touched.
    if (liveIndex && !indexLive) {
        auto client = run.Pool.Borrow();
        const auto bytes = client->Get(indexKey);
        if (bytes && !options.Common.Force && !record.Knows(DigestBytes(*bytes).Crc32))
            throw EPublishRefused("the live " + std::string(PatchListName) + " in s3://" +
                                  location.Bucket + "/" + location.Prefix +
                                  " is not the one Korvane published last (changed by hand or "
                                  "by another tool); --force publishes over it");
        auto liveEntries = NewItemMap<TPatchItem>();
        try {
            if (bytes)
                ParsePatchList(*bytes, "s3://" + location.Bucket + "/" + indexKey, *liveEntries,
                               options.Common.CodePage);
        } catch (const std::exception&) {
            if (!options.Common.Force)
                throw;
            liveEntries = NewItemMap<TPatchItem>(); // forced over an index no one can read
        }
        liveEntries->ForEach([&](const std::string&, const TPatchItem& entry) {
            const std::string key = S3ArchiveKey(location, entry.FileName);
            // A name leading elsewhere is not one of this patch set's archives to remove.
            if (projectKeys.count(key) || !EntryNameProblem(entry.FileName).empty())
                return;
            const TS3Object* object = find(key);
            report.Plan.Gone.push_back(
                {entry.FileName, entry.Checksum, object ? static_cast<int64_t>(object->Size) : -1});
        });
        std::sort(report.Plan.Gone.begin(), report.Plan.Gone.end(),
                  [](const TArchiveRef& a, const TArchiveRef& b) { return a.Name < b.Name; });
    }

    const TRemovals removals =
        PlanRemovals(record.Pending, report.Plan, UnixNow(), options.Common.Grace);
    report.Pending = removals.Later;
    // Only archives waiting out their grace, none due yet: nothing to write.
    const auto sameDue = [](const TPendingRemoval& a, const TPendingRemoval& b) {
        return a.Name == b.Name && a.Due == b.Due;
    };
    if (indexLive && fresh.empty() && changed.empty() && removals.Now.empty() &&
        record.Index == source.IndexCrc && !record.Next &&
        std::equal(record.Pending.begin(), record.Pending.end(), removals.Later.begin(),
                   removals.Later.end(), sameDue)) {
        report.AlreadyLive = true;
        return collect();
    }
    report.CopiedFiles = static_cast<int64_t>(fresh.size() + changed.size());
    report.CopiedBytes = TotalBytes(report.Plan.New) + TotalBytes(report.Plan.Changed);
    if (options.Common.DryRun) {
        report.Removed = removals.Now;
        return collect();
    }
    if (hooks.Start)
        hooks.Start(report.CopiedFiles, report.CopiedBytes);

    // Largest first: the parallel uploads end close together, which keeps the burst short.
    const auto largestFirst = [&](size_t a, size_t b) {
        return items[a].Ref.Size > items[b].Ref.Size;
    };
    std::stable_sort(fresh.begin(), fresh.end(), largestFirst);
    std::stable_sort(changed.begin(), changed.end(), largestFirst);

    // New names first: no index lists them yet, so no client asks for them.
    std::atomic<bool> stop{false};
    run.Parallel(
        fresh.size(),
        [&](TS3Client& client, size_t i) {
            if (run.Stopped()) {
                stop = true;
                return;
            }
            run.Put(client, items[fresh[i]]);
        },
        &stop);
    if (stop) {
        report.Stopped = true;
        return collect();
    }
    run.At(TPublishStep::Copied);

    // What the switch is to remove, in the record before it, so that a stop after the switch
    // still removes it, and the index being published, so that it is known when live.
    record.Next = source.IndexCrc;
    record.Pending = removals.Later;
    for (const auto& name : removals.Now)
        record.Pending.push_back({name, 0});
    run.PutRecord(record);
    run.At(TPublishStep::Staged);

    // The changed archives in one burst, then the index: a client holding the old index can
    // meet a new archive from the first one done until the index is up.
    using TClock = std::chrono::steady_clock;
    std::mutex firstMutex;
    std::optional<TClock::time_point> firstDone;
    run.Parallel(changed.size(), [&](TS3Client& client, size_t i) {
        run.Put(client, items[changed[i]]);
        std::lock_guard lock(firstMutex);
        if (!firstDone)
            firstDone = TClock::now();
    });
    if (!indexLive) {
        auto client = run.Pool.Borrow();
        client->PutBytes(S3IndexKey(location), source.IndexBytes,
                         {"no-cache", "application/xml", indexDigest.Crc32, indexDigest.Md5Base64});
    }
    if (firstDone)
        report.WindowMs =
            std::chrono::duration<double, std::milli>(TClock::now() - *firstDone).count();
    run.At(TPublishStep::Switched);

    // Due archives go, then the record forgets them: a stop in between repeats a removal.
    run.Parallel(removals.Now.size(), [&](TS3Client& client, size_t i) {
        client.Delete(S3ArchiveKey(location, removals.Now[i]));
    });
    report.Removed = removals.Now;
    for (const auto& name : removals.Now) {
        const auto it = listed.find(S3ArchiveKey(location, name));
        if (it != listed.end())
            report.RemovedBytes += static_cast<int64_t>(it->second.Size);
    }
    record.Index = source.IndexCrc;
    record.Next.reset();
    record.PublishedAt = UnixNow();
    record.Pending = removals.Later;
    run.PutRecord(record);
    run.At(TPublishStep::Recorded);
    run.At(TPublishStep::Cleaned);
    return collect();
}

} // namespace korvane
