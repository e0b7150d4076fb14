#pragma once

#include <array>
#include <cstdint>

namespace korvane {

// The archive format the client reads, and the compression levels: the one place for both.
// An archive is a 13-byte header (properties byte, dictionary size and original size, both
// little-endian) followed by a raw LZMA stream without end marker.

struct TCompressionPreset {
    int Algorithm;
    uint32_t DictionarySize;
    int FastBytes;
    int MatchFinder;  // 0: binary tree, 2-byte hash; 1: binary tree, 4-byte hash
    const char* Name; // as the Options dialog shows it
};

inline constexpr int LowestLevel = 1;
inline constexpr int HighestLevel = 5;
inline constexpr int DefaultLevel = 2;

// Indexed LowestLevel to HighestLevel; entry 0 is unused.
extern const TCompressionPreset CompressionPresets[HighestLevel + 1];

constexpr bool IsLevel(int level) {
    return level >= LowestLevel && level <= HighestLevel;
}
// True when some level writes archives with this dictionary size.
bool IsPresetDictionary(uint32_t size);

// Literal context bits, literal position bits and position bits of every archive.
inline constexpr int LiteralContextBits = 3;
inline constexpr int LiteralPositionBits = 0;
inline constexpr int PositionBits = 2;
inline constexpr uint8_t ArchivePropertiesByte =
    (PositionBits * 5 + LiteralPositionBits) * 9 + LiteralContextBits;

inline constexpr int ArchiveHeaderSize = 13;

struct TArchiveHeader {
    uint8_t Properties = ArchivePropertiesByte;
    uint32_t DictionarySize = 0;
    uint64_t Size = 0; // of the original
};

std::array<uint8_t, ArchiveHeaderSize> EncodeArchiveHeader(const TArchiveHeader& header);
TArchiveHeader DecodeArchiveHeader(const std::array<uint8_t, ArchiveHeaderSize>& bytes);

} // namespace korvane
