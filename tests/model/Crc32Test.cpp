#include "model/Crc32.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvane;

TEST(Crc32, CheckValueAndChunking) {
    const std::string text = "123456789";
    EXPECT_EQ(Crc32Final(Crc32Update(0xFFFFFFFF, text.data(), 9)), 0xCBF43926u);
    EXPECT_EQ(Crc32Final(0xFFFFFFFF), 0u); // empty input

    // Folding in pieces gives the same register as one call; no preset or complement inside.
    uint32_t reg = 0xFFFFFFFF;
    reg = Crc32Update(reg, text.data(), 4);
    reg = Crc32Update(reg, text.data() + 4, 0);
    reg = Crc32Update(reg, text.data() + 4, -3);
    reg = Crc32Update(reg, text.data() + 4, 5);
    EXPECT_EQ(Crc32Final(reg), 0xCBF43926u);
    EXPECT_EQ(Crc32Update(0x12345678, text.data(), 0), 0x12345678u);
    EXPECT_EQ(Crc32Update(0, "\0", 1), 0u); // a zero register stays zero on zero bytes
}
