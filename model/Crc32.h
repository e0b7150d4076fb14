#pragma once

#include <cstdint>

namespace korvane {

// CRC-32 (ISO-HDLC). Preset the register with 0xFFFFFFFF, fold bytes in, then complement.
uint32_t Crc32Update(uint32_t reg, const void* data, int64_t count) noexcept;
inline uint32_t Crc32Final(uint32_t reg) noexcept {
    return ~reg;
}

} // namespace korvane
