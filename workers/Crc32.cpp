#include "workers/Crc32.h"

#include <zlib.h>

namespace korvane {

// zlib's crc32 presets and complements around its own register; undo both so that this
// function only folds bytes in.
uint32_t Crc32Update(uint32_t reg, const void* data, int64_t count) noexcept {
    if (count <= 0 || data == nullptr)
        return reg;
    const auto* bytes = static_cast<const Bytef*>(data);
    uLong crc = ~reg & 0xFFFFFFFFu;
    crc = crc32_z(crc, bytes, static_cast<z_size_t>(count));
    return ~static_cast<uint32_t>(crc);
}

} // namespace korvane
