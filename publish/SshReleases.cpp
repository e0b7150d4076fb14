/*
 * Lists the releases and rolls current back on an SSH destination, each through one TSshSession
 * opened with details, which reads the releases, their indexes and sizes and holds the
 * destination's lock for the whole call. Rollback writes the record twice around the link switch:
 * first naming the coming index in Next, then naming it as the live one, so a run stopped in
 * between leaves a record that says which index was on its way.
 */
#include "model/Crc32.h"
#include "model/PatchList.h"
#include "publish/FolderFiles.h"
#include "publish/SshDest.h"

#include <algorithm>

namespace korvane {

std::vector<TReleaseInfo> ListReleasesOverSsh(const TSshTarget& target,
                                              const std::string& sshCommand,
                                              const TCodePage& codePage, bool wait) {
    const TRemote remote(target, sshCommand);
    const TSshSession session(remote, wait, true, TSessionMode::Listing);
    std::vector<TReleaseInfo> list;
    for (const auto& id : session.State.Ids) {
        TReleaseInfo info;
        info.Id = id;
        info.Live = id == session.State.Live;
        // A release absent from Bytes keeps the default size of TReleaseInfo.
        if (const auto it = session.State.Bytes.find(id); it != session.State.Bytes.end())
            info.Bytes = it->second;
        if (const auto it = session.State.Indexes.find(id); it != session.State.Indexes.end()) {
            auto entries = NewItemMap<TPatchItem>();
            ParsePatchList(it->second, remote.Where() + ReleasesFolder + id, *entries, codePage);
            // Entries is the count of items the release's index parses to.
            entries->ForEach([&](const std::string&, const TPatchItem&) { ++info.Entries; });
        }
        list.push_back(std::move(info));
    }
    return list;
}

TRollback RollbackOverSsh(const TSshTarget& target, const std::string& sshCommand,
                          const std::string& to, bool wait) {
    const TRemote remote(target, sshCommand);
    TSshSession session(remote, wait, true, TSessionMode::MustExist);
    const TSshState& state = session.State;
    TPublishRecord record;
    // No record on the server: rollback starts from an empty one.
    if (!state.RecordText.empty()) {
        try {
            record = ParsePublishRecord(state.RecordText);
        } catch (const std::exception& e) {
            // A record that cannot be parsed refuses the rollback rather than being overwritten.
            throw EPublishRefused(remote.Where() + PublishRecordName + ": " + e.what());
        }
    }
    TRollback result;
    result.From = state.Live;
    result.To = RollbackTarget(state.Ids, result.From, to, remote.Where());
    const auto index = state.Indexes.find(result.To);
    if (index == state.Indexes.end())
        throw EPublishRefused("\"" + remote.Where() + "\": release " + result.To + " has no " +
                              PatchListName);
    // The target is already live: nothing is written.
    if (result.AlreadyLive())
        return result;
    // The record says which index is coming, the link is replaced in one rename, then the
    // record names it.
    const uint32_t crc = BytesCrc32(index->second);
    record.Next = crc;
    // Through the session that holds the lock: no login of their own.
    auto writeRecord = [&] {
        session.Run(ReplaceFileScript(PublishRecordName), FormatPublishRecord(record));
    };
    writeRecord();
    session.Run(SwitchCurrentScript(result.To));
    record.Index = crc;
    record.Next.reset();
    record.Release = result.To;
    record.Previous = result.From;
    record.PublishedAt = UnixNow();
    // The same script again, now with Next cleared and the release named.
    writeRecord();
    return result;
}

} // namespace korvane
