/*
 * Decides whether an archive already on disk may be kept instead of rebuilt. The original's size
 * and CRC-32 must match what is known. The archive's header must carry our properties byte, the
 * level's dictionary size and the original's size. The CRC-32 of the whole archive must equal the
 * recorded one.
 */
#include "workers/ArchiveReuse.h"

#include "model/Crc32.h"
#include "model/Exception.h"
#include "workers/ArchiveFormat.h"
#include "workers/SourceFile.h"

#include <algorithm>
#include <array>
#include <vector>

namespace korvane {

std::optional<uint32_t> ReusableArchive(const TKnownEntry& known, const TFileItem& original,
                                        const std::string& archivePath, int level) {
    // The cheapest test comes first: a changed original rules out reuse before the archive is
    // opened.
    if (original.Size != known.OriginalSize || original.Checksum != known.OriginalCrc)
        return std::nullopt;
    // One open for the header and, when that fits, the CRC-32 of the whole archive.
    try {
        TSourceFile file(archivePath);
        std::array<uint8_t, ArchiveHeaderSize> head;
        if (file.Size() < static_cast<int64_t>(head.size()))
            return std::nullopt;
        file.ReadExactly(head.data(), head.size());
        const TArchiveHeader header = DecodeArchiveHeader(head);
        if (header.Properties != ArchivePropertiesByte ||
            header.DictionarySize != CompressionPresets[level].DictionarySize ||
            header.Size != static_cast<uint64_t>(original.Size))
            return std::nullopt;
        // The header bytes already read start the CRC, so the archive is read only once.
        uint32_t reg = Crc32Update(0xFFFFFFFF, head.data(), static_cast<int64_t>(head.size()));
        // thread_local keeps one 64 KiB buffer per thread across calls instead of allocating each
        // time.
        thread_local std::vector<uint8_t> buffer(65536);
        for (int64_t left = file.Size() - static_cast<int64_t>(head.size()); left > 0;) {
            const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
            file.ReadExactly(buffer.data(), n);
            reg = Crc32Update(reg, buffer.data(), n);
            left -= n;
        }
        if (Crc32Final(reg) != known.ArchiveCrc)
            return std::nullopt;
        return known.ArchiveCrc;
    } catch (const Exception&) {
        return std::nullopt; // cannot be read: built again
    }
}

} // namespace korvane
