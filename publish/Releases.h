#pragma once

#include "model/CodePage.h"
#include "publish/PublishRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The releases layout of a destination folder: DEST/releases/<ID>/ and the link DEST/current.
inline constexpr const char* ReleasesFolder = "releases/";
inline constexpr const char* CurrentLink = "current";

// Sortable by time: 20261217T083000Z-<first 8 hex digits of the index's CRC-32>.
std::string MakeReleaseId(int64_t unixTime, uint32_t indexCrc);
// The ID a link text "releases/<ID>" names; raises EPublishRefused naming where for any other
// text (current may only point to a release).
std::string ReleaseOfLink(std::string_view target, const std::string& where);

// Nothing in DEST but current may be a link: one would lead reads, writes and removals out
// of the folder we own. Raises EPublishRefused when path is one.
void RefuseLink(const std::string& path);

// The ID DEST/current points to; empty when there is no such link. Raises EPublishRefused
// when current, releases/ or a release is a link that may lead out of DEST.
std::string LiveRelease(const std::string& dest);
// The releases in DEST, oldest first; other names (staging folders, a "backup") are not
// releases. Raises EPublishRefused when releases/ or a release is a symbolic link.
std::vector<std::string> ReleaseIds(const std::string& dest);
// Points DEST/current to releases/<id> in one rename, made durable.
void SwitchCurrent(const std::string& dest, const std::string& id);
// The releases to remove so that keep remain, never live nor previous; oldest first.
std::vector<std::string> ReleasesBeyond(const std::vector<std::string>& ids, int keep,
                                        const std::string& live, const std::string& previous);

// The record in a destination folder; nothing when there is none. Raises EPublishRefused for
// one that cannot be read.
std::optional<TPublishRecord> ReadRecordFile(const std::string& dest);
void WriteRecordFile(const std::string& dest, const TPublishRecord& record);

struct TReleaseInfo {
    std::string Id;
    int64_t Entries = 0;
    int64_t Bytes = 0; // of every file in the release, links counted in full
    bool Live = false;
};
std::vector<TReleaseInfo> ListReleases(const std::string& dest, const TCodePage& codePage,
                                       bool wait);

struct TRollback {
    std::string From, To;
    bool AlreadyLive() const { return From == To; } // --to the live one: nothing changed
};
// The release a rollback makes live: to when given (it must be one of ids), else the newest
// one older than live, so that rolling back again walks further back (the record's previous
// release would be the one just rolled back from). Raises EPublishRefused naming where.
std::string RollbackTarget(const std::vector<std::string>& ids, const std::string& live,
                           const std::string& to, const std::string& where);

// Makes the named release (empty: the newest one older than the live one) live in one step.
// Raises EPublishRefused when there is no such release.
TRollback Rollback(const std::string& dest, const std::string& to, bool wait);

} // namespace korvane
