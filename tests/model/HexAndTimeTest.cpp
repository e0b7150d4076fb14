// The one formatter of eight hex digits and of the clock, checked against the C library.
#include "model/UnixTime.h"
#include "model/WholeNumber.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

namespace korvane::test {
namespace {

TEST(Hex8, EightDigitsInTheCaseAsked) {
    for (const uint32_t value :
         {0u, 1u, 0xAu, 0x1A2B3C4Du, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        char upper[9], lower[9];
        std::snprintf(upper, sizeof upper, "%08X", static_cast<unsigned>(value));
        std::snprintf(lower, sizeof lower, "%08x", static_cast<unsigned>(value));
        EXPECT_EQ(Hex8(value, TLetterCase::Upper), upper);
        EXPECT_EQ(Hex8(value, TLetterCase::Lower), lower);
    }
}

TEST(UnixTime, StampIsUtcAndTheClockIsNow) {
    EXPECT_EQ(UtcStamp(0), "19700101T000000Z");
    EXPECT_EQ(UtcStamp(1797541258), "20261217T210058Z");
    EXPECT_EQ(UtcStamp(951782400), "20000229T000000Z"); // a leap day
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const int64_t now = UnixNow();
    EXPECT_GE(now, before);
    EXPECT_LE(now, static_cast<int64_t>(std::time(nullptr)));
}

} // namespace
} // namespace korvane::test
