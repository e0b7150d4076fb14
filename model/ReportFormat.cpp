#include "model/ReportFormat.h"

#include "model/ListRows.h"

namespace korvane {

std::string FormatCount(int64_t value) {
    const bool negative = value < 0;
    // Through unsigned, so that the lowest value has a magnitude too.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return negative ? "-" + text : text;
}

std::string FormatReportSize(int64_t size) {
    return FormatFileSize(size, ".");
}

} // namespace korvane
