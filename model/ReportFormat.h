#pragma once

#include <cstdint>
#include <string>

namespace korvane {

// Figures of the release reports (plan, diff, build summaries). They do not follow the
// locale, so that a pipeline reading them gets the same text everywhere.

// Whole number with ',' between groups of three digits: "4,210".
std::string FormatCount(int64_t value);

// Size text as in the window's list (unit B, KB, MB or GB of 1024, up to two decimals
// without trailing zeros) but always with '.' as the decimal point; zero is "0 B".
std::string FormatReportSize(int64_t size);

} // namespace korvane
