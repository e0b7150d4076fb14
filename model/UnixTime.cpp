/*
 * Reads the system clock as whole seconds since the Unix epoch, and turns such a count into a
 * compact UTC stamp through gmtime_r and strftime.
 */
#include "model/UnixTime.h"

#include <chrono>
#include <ctime>

namespace korvane {

int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string UtcStamp(int64_t unixTime) {
    const std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

} // namespace korvane
