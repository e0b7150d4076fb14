#include "workers/ArchiveReuse.h"

#include "workers/ArchiveFile.h"
#include "workers/CompressThread.h"

namespace korvane {

std::optional<uint32_t> ReusableArchive(const TKnownEntry& known, const TFileItem& original,
                                        const std::string& archivePath, int level) {
    if (original.Size != known.OriginalSize || original.Checksum != known.OriginalCrc)
        return std::nullopt;
    const auto header = ReadArchiveHeader(archivePath);
    if (!header || header->Properties != ArchivePropertiesByte ||
        header->DictionarySize != CompressionPresets[level].DictionarySize ||
        header->Size != static_cast<uint64_t>(original.Size))
        return std::nullopt;
    const auto crc = FileCrc32(archivePath);
    if (!crc || *crc != known.ArchiveCrc)
        return std::nullopt;
    return crc;
}

} // namespace korvane
