#include "model/Crc32.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstddef>

namespace korvane {

// libdeflate picks a carry-less-multiply routine where the CPU has one (several times
// zlib's speed). Like zlib it presets and complements around its own register; undo both so
// that this function only folds bytes in.
uint32_t Crc32Update(uint32_t reg, const void* data, int64_t count) noexcept {
    if (count <= 0 || data == nullptr)
        return reg;
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint32_t crc = ~reg;
    // size_t holds any count here; the loop only guards 32-bit builds.
    constexpr int64_t chunk = int64_t{1} << 30;
    while (count > 0) {
        const int64_t n = std::min(count, chunk);
        crc = libdeflate_crc32(crc, bytes, static_cast<size_t>(n));
        bytes += n;
        count -= n;
    }
    return ~crc;
}

} // namespace korvane
