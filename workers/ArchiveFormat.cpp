/*
 * Holds the table of compression levels and converts the 13-byte archive header to and from its
 * fields, byte by byte, little-endian.
 */
#include "workers/ArchiveFormat.h"

namespace korvane {

// The row index is the level. IsPresetDictionary and ReusableArchive compare headers against the
// DictionarySize column.
const TCompressionPreset CompressionPresets[HighestLevel + 1] = {
    {0, 0, 0, 0, ""}, // there is no level 0
    {0, 32768, 32, 0, "Fast"},
    {1, 2097152, 32, 1, "Normal"},
    {1, 8388608, 64, 1, "Max"},
    {1, 33554432, 64, 1, "Ultra"},
    {1, 67108864, 64, 1, "Ultra64"},
};

bool IsPresetDictionary(uint32_t size) {
    for (int level = LowestLevel; level <= HighestLevel; ++level)
        if (CompressionPresets[level].DictionarySize == size)
            return true;
    return false;
}

std::array<uint8_t, ArchiveHeaderSize> EncodeArchiveHeader(const TArchiveHeader& header) {
    std::array<uint8_t, ArchiveHeaderSize> b{};
    b[0] = header.Properties;
    for (int i = 0; i < 4; ++i)
        b[1 + i] = static_cast<uint8_t>(header.DictionarySize >> (8 * i));
    for (int i = 0; i < 8; ++i)
        b[5 + i] = static_cast<uint8_t>(header.Size >> (8 * i));
    return b;
}

TArchiveHeader DecodeArchiveHeader(const std::array<uint8_t, ArchiveHeaderSize>& b) {
    TArchiveHeader h;
    h.Properties = b[0];
    // Both size fields start at zero so each byte can be ORed into place. For example, bytes 01 00
    // 00 02 give DictionarySize 0x02000001.
    h.DictionarySize = 0;
    for (int i = 0; i < 4; ++i)
        h.DictionarySize |= static_cast<uint32_t>(b[1 + i]) << (8 * i);
    for (int i = 0; i < 8; ++i)
        h.Size |= static_cast<uint64_t>(b[5 + i]) << (8 * i);
    return h;
}

} // namespace korvane
