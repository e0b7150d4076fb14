#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The small record Korvane keeps beside a published patch set (a file in a folder, an object
// in a bucket): which index it published last, and the archives waiting out their grace
// period. Text, one field a line, so that a person can read it.
inline constexpr const char* PublishRecordName = ".korvane-publish";
// A record is a few lines per archive waiting out its grace period; anything larger is not
// ours, and is refused before it is read whole.
inline constexpr size_t MaxRecordBytes = size_t(4) << 20;

// True for a release ID (20261217T083000Z-0123abcd): what a destination says is a release is
// used as a path only when it passes.
bool IsReleaseId(std::string_view name);
// The error for a record of size bytes over MaxRecordBytes, naming where.
std::string RecordTooLarge(const std::string& where, uint64_t size);

// An archive no index lists any more, removed once Due (seconds since 1970) has passed.
struct TPendingRemoval {
    std::string Name; // relative, backslashes
    int64_t Due = 0;
};

struct TPublishRecord {
    std::optional<uint32_t> Index; // CRC-32 of the patchlist.xml published last
    // Written before the switch: the index being published, which may be live already when
    // the run stopped after the switch.
    std::optional<uint32_t> Next;
    std::string Release;  // releases layout: the live release
    std::string Previous; // releases layout: the release live before it
    int64_t PublishedAt = 0;
    std::vector<TPendingRemoval> Pending;
    std::string Names; // the code page DEST holds archive names in; empty: UTF-8

    // True when the live index (its CRC-32) is one this record knows: published last or
    // being published.
    bool Knows(uint32_t liveIndexCrc) const {
        return Index == liveIndexCrc || Next == liveIndexCrc;
    }
};

std::string FormatPublishRecord(const TPublishRecord& record);
// Raises std::runtime_error naming what is wrong (a release that is not an ID, too many bytes).
TPublishRecord ParsePublishRecord(std::string_view text);

} // namespace korvane
