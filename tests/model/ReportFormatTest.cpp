/*
 * Checks number formatting for reports. Counts get commas between groups of three digits, down to
 * the most negative 64-bit value. Report sizes use 1024-based units with a dot whatever the
 * default QLocale is, while FormatFileSize, used for the window, follows the locale.
 */
#include "model/ReportFormat.h"
#include "model/ListRows.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace korvane {
namespace {

TEST(ReportFormat, Counts) {
    const std::pair<int64_t, const char*> cases[] = {{0, "0"},
                                                     {999, "999"},
                                                     {1000, "1,000"},
                                                     {4210, "4,210"},
                                                     {123456, "123,456"},
                                                     {1234567, "1,234,567"},
                                                     {-4210, "-4,210"},
                                                     {INT64_MIN, "-9,223,372,036,854,775,808"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FormatCount(value), text) << value;
}

TEST(ReportFormat, SizesIgnoreTheLocale) {
    // The default locale is saved and restored at the end, because setDefault changes it for the
    // whole process and later tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // 1024 still shows in bytes while 1536 becomes 1.5 KB. 39321600 / 2^20 = 37.5 MB, and
    // 2480343613 / 2^30 is about 2.31, so gigabytes keep two decimals.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {1024, "1024 B"},
        {1536, "1.5 KB"},
        {155399782, "148.2 MB"}, // 148.2 * 2^20
        {39321600, "37.5 MB"},
        {2480343613, "2.31 GB"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(FormatReportSize(size), text) << size;
    // The window's text keeps the locale's separator.
    EXPECT_EQ(FormatFileSize(1536), "1,5 KB");
    QLocale::setDefault(saved);
}

} // namespace
} // namespace korvane
