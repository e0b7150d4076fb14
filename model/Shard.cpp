// The split of one build over shards: the names a shard owns, who builds which file, and the
// fingerprints that tell whether shards saw the same input.

#include "model/Shard.h"

#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/ShardPart.h"

#include <QCryptographicHash>

#include <algorithm>
#include <numeric>
#include <queue>

namespace korvane {

namespace {

// What a file weighs beyond its bytes: opening, two checksums and the entry itself.
constexpr int64_t FileWeight = 4096;

} // namespace

std::string ShardText(const TShard& shard) {
    return "shard " + std::to_string(shard.Index) + " of " + std::to_string(shard.Count);
}

std::string ShardPartName(const TShard& shard) {
    return std::string(ShardNamePrefix) + std::to_string(shard.Index) + "-of-" +
           std::to_string(shard.Count) + std::string(ShardPartSuffix);
}

std::string ShardStagingName(const TShard& shard) {
    return std::string(ShardNamePrefix) + std::to_string(shard.Index) + "-of-" +
           std::to_string(shard.Count) + "/";
}

bool IsShardName(std::string_view name) {
    // Only the leading part is compared; a name shorter than the prefix gives a shorter substring
    // and never matches.
    return name.substr(0, ShardNamePrefix.size()) == ShardNamePrefix;
}

std::vector<int> PartitionFiles(const std::vector<TShardFile>& files, int count) {
    std::vector<size_t> order(files.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Larger files come first, and equal sizes go in name order, so the result depends on names
    // and sizes only. Example: b and a of 10 bytes and c of 5 bytes sort as a, b, c.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (files[a].Size != files[b].Size)
            return files[a].Size > files[b].Size;
        return files[a].Name < files[b].Name;
    });
    // (load, shard): the least-loaded shard on top, the lower one among equal loads.
    using Slot = std::pair<int64_t, int>;
    // A min-heap on (load, shard): the lowest load comes out first, and the lower shard number
    // wins a tie.
    std::priority_queue<Slot, std::vector<Slot>, std::greater<>> loads;
    for (int k = 1; k <= count; ++k)
        loads.push({0, k});
    std::vector<int> shard(files.size(), 1);
    for (const size_t i : order) {
        auto [load, k] = loads.top();
        loads.pop();
        shard[i] = k;
        // A negative size counts as zero, and every file adds FileWeight. Example with count 2 and
        // sizes 100 and 50: 100 goes to shard 1 (load 4196), then 50 goes to shard 2 (load 4146).
        loads.push({load + std::max<int64_t>(files[i].Size, 0) + FileWeight, k});
    }
    return shard;
}

std::string ScanFingerprint(std::vector<TShardFile> files, std::vector<std::string> skipped) {
    // The copies are sorted, so the caller's scan order cannot change the hash.
    std::sort(files.begin(), files.end(),
              [](const TShardFile& a, const TShardFile& b) { return a.Name < b.Name; });
    std::sort(skipped.begin(), skipped.end());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::string line;
    for (const auto& file : files) {
        // Names are escaped, so a space or newline inside a name cannot make two different scans
        // hash the same lines.
        line = "file " + EncodeShardText(file.Name) + ' ' + std::to_string(file.Size) + '\n';
        hash.addData(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
    }
    for (const auto& name : skipped) {
        line = "skipped " + EncodeShardText(name) + '\n';
        hash.addData(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
    }
    return hash.result().toHex().toStdString();
}

std::string FileFingerprint(const std::string& path) {
    // A missing file gets the fixed NoBaseIndex text, so shards that all lack a base index agree
    // with each other.
    if (!FileExists(path))
        return std::string(NoBaseIndex);
    const std::string bytes = ReadRegularFile(path);
    return QCryptographicHash::hash(
               QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
               QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

} // namespace korvane
