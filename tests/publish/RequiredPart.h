// One rule for the real servers and tools a test needs: where one is missing the test is
// skipped, except in CI (CI set to anything but "false" or "0"), where it fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace korvane::test {

inline bool RunningInCi() {
    const char* ci = std::getenv("CI");
    const std::string_view value = ci ? ci : "";
    return !value.empty() && value != "false" && value != "0";
}

} // namespace korvane::test

#define KORVANE_REQUIRE_PART(missing, why)                                                         \
    do {                                                                                           \
        if (missing) {                                                                             \
            if (::korvane::test::RunningInCi())                                                    \
                FAIL() << (why);                                                                   \
            GTEST_SKIP() << (why);                                                                 \
        }                                                                                          \
    } while (false)
