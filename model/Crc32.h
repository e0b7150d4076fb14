#pragma once

#include <cstdint>
#include <string_view>

namespace korvane {

// CRC-32 (ISO-HDLC). Preset the register with 0xFFFFFFFF, fold bytes in, then complement.
uint32_t Crc32Update(uint32_t reg, const void* data, int64_t count) noexcept;
inline uint32_t Crc32Final(uint32_t reg) noexcept {
    return ~reg;
}
// The CRC-32 of bytes, in one call.
inline uint32_t BytesCrc32(std::string_view bytes) noexcept {
    return Crc32Final(Crc32Update(0xFFFFFFFFu, bytes.data(), static_cast<int64_t>(bytes.size())));
}

} // namespace korvane
