#pragma once

// The clock as the files we write record it: whole seconds since 1970, UTC.

#include <cstdint>
#include <string>

namespace korvane {

int64_t UnixNow();
// "20261217T200058Z": sorts as the time does.
std::string UtcStamp(int64_t unixTime);

} // namespace korvane
