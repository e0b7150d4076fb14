#include "publish/S3Store.h"

#include "model/EntryName.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "model/WholeNumber.h"
#include "publish/PublishRecord.h"
#include "workers/WorkPool.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace korvane {

TS3Store::TS3Store(const TS3PublishOptions& options)
    : FOptions(options), FSettings(options.Settings),
      FPool(FSettings, options.Location.Bucket, FCounters) {
    // A stop ends a transfer or a back-off at once, not only between archives; FStop says
    // whether one applies now.
    FSettings.Stop = [this] { return FStop && FStop(); };
}

std::string TS3Store::Where() const {
    return "s3://" + FOptions.Location.Bucket + "/" + FOptions.Location.Prefix;
}

void TS3Store::CountRequests(TS3PublishReport& report) const {
    for (size_t i = 0; i < report.Requests.size(); ++i)
        report.Requests[i] = FCounters.Sent[i];
    report.Retries = FCounters.Retries;
}

void TS3Store::Lock(bool, bool) {
    // A bucket has no lock: the listing made now answers what is there.
    FListed.clear();
    auto client = FPool.Borrow();
    for (auto& object : client->List(FOptions.Location.Prefix, FOptions.ListPageSize)) {
        std::string key = object.Key;
        FListed.insert_or_assign(std::move(key), std::move(object));
    }
}

const TS3Object* TS3Store::Listed(const std::string& key) const {
    const auto it = FListed.find(key);
    return it == FListed.end() ? nullptr : &it->second;
}

std::optional<std::string> TS3Store::Read(const std::string& name, size_t maxBytes) {
    const std::string key = FOptions.Location.Prefix + name;
    const TS3Object* object = Listed(key);
    if (!object)
        return std::nullopt;
    // The listing tells the size: a huge object is refused before a byte of it is fetched.
    if (object->Size > maxBytes)
        throw EPublishRefused(name == PublishRecordName
                                  ? RecordTooLarge(Where() + name, object->Size)
                                  : "\"" + Where() + name + "\" holds " +
                                        std::to_string(object->Size) +
                                        " bytes, more than an index may");
    auto client = FPool.Borrow();
    return client->Get(key, maxBytes);
}

bool TS3Store::Holds(const std::string& name, std::string_view bytes) {
    const TS3Object* object = Listed(FOptions.Location.Prefix + name);
    return object && object->Size == bytes.size() && object->ETag == DigestBytes(bytes).Md5Hex;
}

std::vector<int64_t> TS3Store::Sizes(const std::vector<TArchiveRef>& archives) {
    std::vector<int64_t> sizes;
    sizes.reserve(archives.size());
    for (const auto& archive : archives) {
        const TS3Object* object = Listed(S3ArchiveKey(FOptions.Location, archive.Name));
        sizes.push_back(object ? static_cast<int64_t>(object->Size) : -1);
    }
    return sizes;
}

void TS3Store::Parallel(size_t count, const TPublishHooks& hooks,
                        const std::function<void(TS3Client&, size_t)>& task,
                        const std::atomic<bool>* stop) {
    RunPool(
        count, std::max(1, FOptions.Common.Jobs),
        [&](size_t i) {
            auto client = FPool.Borrow();
            if (hooks.Progress)
                client->OnSent = [this, &hooks](uint64_t bytes) {
                    std::lock_guard lock(FHookMutex);
                    hooks.Progress(static_cast<int64_t>(bytes));
                };
            task(*client, i);
        },
        {}, std::chrono::milliseconds(250), stop);
}

std::vector<TS3Store::TUpload> TS3Store::Uploads(const std::vector<TArchiveRef>& archives,
                                                 const std::string& sourceDir) {
    std::vector<TUpload> uploads;
    uploads.reserve(archives.size());
    for (const auto& archive : archives)
        uploads.push_back({archive, S3ArchiveKey(FOptions.Location, archive.Name),
                           sourceDir + NativeName(archive.Name), std::nullopt});
    // Largest first: the parallel uploads end close together, which keeps the burst short.
    std::stable_sort(uploads.begin(), uploads.end(),
                     [](const TUpload& a, const TUpload& b) { return a.Ref.Size > b.Ref.Size; });
    return uploads;
}

void TS3Store::FindHeld(std::vector<TUpload>& uploads) {
    // Only an object of the archive's size is worth a read of the file: the ETag of a
    // single-part upload is its MD5, that of an upload in parts follows from the parts' MD5s;
    // where the ETag is neither (a service computing it otherwise), the CRC-32 kept in the
    // metadata tells.
    Parallel(uploads.size(), {}, [&](TS3Client& client, size_t i) {
        TUpload& upload = uploads[i];
        const TS3Object* object = Listed(upload.Key);
        if (!object || object->Size != static_cast<uint64_t>(upload.Ref.Size))
            return;
        const bool parts = object->Size > FSettings.MultipartThreshold;
        upload.Digest = DigestFile(upload.Path, parts ? FSettings.PartSize : 0);
        if (!upload.Digest || upload.Digest->Crc32 != upload.Ref.Crc)
            return; // the upload reports the file
        if (object->ETag == upload.Digest->Md5Hex ||
            (parts && object->ETag == upload.Digest->MultipartETag)) {
            upload.Held = true;
            return;
        }
        const auto head = client.Head(upload.Key);
        upload.Held = head && head->Size == upload.Digest->Size &&
                      head->Crc32 == Hex8(upload.Ref.Crc, TLetterCase::Lower);
    });
}

bool TS3Store::Upload(std::vector<TUpload>& uploads, const TPublishHooks& hooks,
                      const std::function<bool()>& stop, const std::function<void()>& done) {
    std::vector<size_t> left;
    for (size_t i = 0; i < uploads.size(); ++i)
        if (!uploads[i].Held)
            left.push_back(i);
    std::atomic<bool> stopped{false};
    // The hooks are called from one thread at a time, whichever upload thread asks.
    const auto stopNow = [&] {
        std::lock_guard lock(FHookMutex);
        return stop && stop();
    };
    FStop = stop ? std::function<bool()>(stopNow) : nullptr;
    struct TReset {
        std::function<bool()>& Stop;
        ~TReset() { Stop = nullptr; }
    } reset{FStop};
    Parallel(
        left.size(), hooks,
        [&](TS3Client& client, size_t n) {
            if (stopNow()) {
                stopped = true;
                return;
            }
            TUpload& upload = uploads[left[n]];
            if (!upload.Digest || upload.Digest->Crc32 != upload.Ref.Crc)
                upload.Digest = DigestFile(upload.Path);
            if (!upload.Digest || upload.Digest->Size != static_cast<uint64_t>(upload.Ref.Size) ||
                upload.Digest->Crc32 != upload.Ref.Crc)
                throw EPublishRefused(upload.Ref.Name +
                                      " changed in the project during the publish");
            try {
                client.PutFile(upload.Key, upload.Path,
                               {FOptions.CacheControl, "application/octet-stream",
                                upload.Digest->Crc32, upload.Digest->Md5Base64});
            } catch (const ES3Error&) {
                if (!stopNow())
                    throw;
                stopped = true; // the stop cut this transfer: the object is not there
                return;
            }
            upload.Sent = true;
            std::lock_guard lock(FHookMutex);
            if (done)
                done();
            if (hooks.ArchiveDone)
                hooks.ArchiveDone();
        },
        &stopped);
    for (const auto& upload : uploads)
        if (upload.Sent)
            FListed.insert_or_assign(
                upload.Key, TS3Object{upload.Key, static_cast<uint64_t>(upload.Ref.Size),
                                      upload.Digest ? upload.Digest->Md5Hex : std::string()});
    return stopped;
}

namespace {

// Archives the bucket held count as kept; the others as what went up, or (planned) what will.
template <class TUploads> TPutTally Tally(const TUploads& uploads, bool planned) {
    TPutTally tally;
    for (const auto& upload : uploads) {
        if (upload.Held) {
            ++tally.KeptFiles;
            tally.KeptBytes += upload.Ref.Size;
        } else if (planned || upload.Sent) {
            ++tally.CopiedFiles;
            tally.CopiedBytes += upload.Ref.Size;
        }
    }
    return tally;
}

} // namespace

TPutTally TS3Store::Put(const std::vector<TArchiveRef>& archives, const std::string& sourceDir,
                        const TPutTarget& target, const TPublishHooks& hooks) {
    // In place only: no folder to stage in, no release to link from.
    if (!target.Folder.empty() || !target.LinkFrom.empty())
        throw std::logic_error("a bucket holds one patch set in place");
    std::vector<TUpload> uploads = Uploads(archives, sourceDir);
    FindHeld(uploads);
    if (target.DryRun)
        return Tally(uploads, true);
    for (const auto& upload : uploads)
        if (upload.Held) {
            if (hooks.Progress)
                hooks.Progress(upload.Ref.Size);
            if (hooks.ArchiveDone)
                hooks.ArchiveDone();
        }
    const bool stopped = Upload(uploads, hooks, hooks.Stop);
    TPutTally tally = Tally(uploads, false);
    tally.Stopped = stopped;
    return tally;
}

void TS3Store::Write(const std::string& name, std::string_view bytes) {
    const std::string key = FOptions.Location.Prefix + name;
    const std::string text(bytes);
    const TFileDigest digest = DigestBytes(text);
    auto client = FPool.Borrow();
    client->PutBytes(key, text,
                     {"no-cache",
                      name == PatchListName ? "application/xml" : "text/plain; charset=utf-8",
                      std::nullopt, digest.Md5Base64});
    FListed.insert_or_assign(key, TS3Object{key, digest.Size, digest.Md5Hex});
}

int64_t TS3Store::Remove(const std::vector<std::string>& names) {
    std::vector<std::string> keys;
    int64_t bytes = 0;
    for (const auto& name : names) {
        // A name that leads elsewhere ("../other/x.lzma") is not below the prefix: not ours.
        if (!EntryNameProblem(name).empty())
            continue;
        keys.push_back(S3ArchiveKey(FOptions.Location, name));
        if (const TS3Object* object = Listed(keys.back()))
            bytes += static_cast<int64_t>(object->Size);
    }
    Parallel(keys.size(), {}, [&](TS3Client& client, size_t i) { client.Delete(keys[i]); });
    for (const auto& key : keys)
        FListed.erase(key);
    return bytes;
}

TPutTally TS3Store::PutAside(const std::vector<TArchiveRef>& changed, const std::string& sourceDir,
                             std::string_view, uint32_t, bool dryRun, const TPublishHooks& hooks) {
    // Nothing can wait under another name for a rename: the burst sends what is not held
    // (a run stopped within its burst left some up already).
    FBurst = Uploads(changed, sourceDir);
    FindHeld(FBurst);
    if (!dryRun)
        for (const auto& upload : FBurst)
            if (upload.Held) {
                if (hooks.Progress)
                    hooks.Progress(upload.Ref.Size);
                if (hooks.ArchiveDone)
                    hooks.ArchiveDone();
            }
    return Tally(FBurst, true);
}

std::optional<double> TS3Store::Burst(const std::vector<TArchiveRef>& changed,
                                      const std::string& sourceDir, std::string_view indexBytes,
                                      uint32_t indexCrc, const TPublishHooks& hooks) {
    if (FBurst.size() != changed.size())
        FBurst = Uploads(changed, sourceDir);
    // The switch: a stop must not cut it between the archives and their index.
    using TClock = std::chrono::steady_clock;
    std::optional<TClock::time_point> firstDone;
    Upload(FBurst, hooks, {}, [&] {
        if (!firstDone)
            firstDone = TClock::now();
    });
    const std::string index(indexBytes);
    const TFileDigest digest = DigestBytes(index);
    {
        auto client = FPool.Borrow();
        client->PutBytes(S3IndexKey(FOptions.Location), index,
                         {"no-cache", "application/xml", indexCrc, digest.Md5Base64});
    }
    FListed.insert_or_assign(S3IndexKey(FOptions.Location),
                             TS3Object{S3IndexKey(FOptions.Location), digest.Size, digest.Md5Hex});
    FBurst.clear();
    // From the first changed archive up to the index up; not measured when a stopped run sent
    // them all.
    if (!firstDone)
        return changed.empty() ? std::optional<double>(0.0) : std::nullopt;
    return std::chrono::duration<double, std::milli>(TClock::now() - *firstDone).count();
}

} // namespace korvane
