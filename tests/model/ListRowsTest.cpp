/*
 * Checks the text and numbers shown in list rows: file sizes in binary units, grouped counts, the
 * percentage of the archive size against the original size, and the order of row captions.
 * LocaleGuard fixes the default QLocale for the length of a test, because the formatters take
 * their separators from it and the caption comparison collates by it. Entry builds a patch item
 * whose original size and archive size are set independently, which is what the ratio tests need.
 */
#include "model/ListRows.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace korvane {
namespace {

// Pins the default locale for one test and puts the previous one back.
class LocaleGuard {
public:
    // FSaved is default-constructed before this body runs, so it captures the default locale as it
    // was before setDefault.
    explicit LocaleGuard(const QLocale& locale) { QLocale::setDefault(locale); }
    // Restores the locale on scope exit, also when a failed ASSERT returns early.
    ~LocaleGuard() { QLocale::setDefault(FSaved); }

private:
    QLocale FSaved;
};

// The original carries the size of the file being patched, while the item's own Size is the
// archive's, with -1 used below for a missing archive.
TPatchItem Entry(int64_t originalSize, int64_t archiveSize) {
    TFileItem original;
    original.FileName = "data\\a.dat";
    original.Size = originalSize;
    TPatchItem item(original);
    item.Size = archiveSize;
    return item;
}

// A unit is used only once the size exceeds 1024 of it: 1024 stays 1024 B, and 1025 shows as 1 KB.
// Negative sizes stay in bytes. GB is the largest unit, so INT64_MAX divided by 2^30,
// 8589934591.99…, rounds to 8589934592 GB.
TEST(FormatFileSize, UnitsAndBoundaries) {
    LocaleGuard locale(QLocale::c());
    const struct {
        int64_t size;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {-1, "-1 B"},
        {-5000, "-5000 B"},
        {1024, "1024 B"},
        {1025, "1 KB"},
        {1536, "1.5 KB"},
        {1127, "1.1 KB"},  // 1.1005859: trailing zero dropped
        {2047, "2 KB"},    // 1.999 rounds up to a whole number
        {1034, "1.01 KB"}, // 1.009765 rounds up in the second decimal
        {1048576, "1024 KB"},
        {1048577, "1 MB"},
        {1073741824, "1024 MB"},
        {1610612736, "1.5 GB"},
        {int64_t{5} << 40, "5120 GB"},
        {INT64_MAX, "8589934592 GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFileSize(c.size), c.text) << c.size;
    }
}

// Only the decimal separator follows the locale, and counts of whole units get no thousands
// grouping.
TEST(FormatFileSize, UsesTheLocaleDecimalSeparator) {
    LocaleGuard locale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatFileSize(1536), "1,5 KB");
    EXPECT_EQ(FormatFileSize(1048576), "1024 KB"); // no digit grouping
    EXPECT_EQ(FormatFileSize(0), "0 B");
}

TEST(FormatGroupedCount, GroupsInEveryLocale) {
    {
        LocaleGuard locale(QLocale::c());
        EXPECT_EQ(FormatGroupedCount(3004), "3,004");
        EXPECT_EQ(FormatGroupedCount(999), "999");
        EXPECT_EQ(FormatGroupedCount(1234567), "1,234,567");
    }
    LocaleGuard locale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatGroupedCount(3004), "3.004");
}

// The ratio is archive over original times 100, rounded to two decimals: 1 of 3 gives 33.333,
// shown as 33.33. The case {0, -1} shows that a negative archive size is checked before a
// non-positive original, giving missing rather than n/a.
TEST(FormatRatio, TwoDecimalsRounded) {
    LocaleGuard locale(QLocale::c());
    const struct {
        int64_t original;
        int64_t archive;
        const char* text;
    } cases[] = {
        {1024, 512, "50.00"},
        {1000, 1050, "105.00"},
        {0, 0, "n/a"}, // empty original: nothing to compare with
        {0, 17, "n/a"},
        {-1, 10, "n/a"},
        {1000, -1, "missing"}, // archive missing on disk: never a negative ratio
        {100000, -1, "missing"},
        {7, -1, "missing"},
        {0, -1, "missing"},
        {1000000, 1, "0.00"}, // rounds to zero
        {800, 1, "0.13"},     // 0.125: the decimal tie rounds away from zero
        {3, 1, "33.33"},
        {3, 2, "66.67"},
        {1, 1000000, "100000000.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatRatio(Entry(c.original, c.archive)), c.text)
            << c.archive << " of " << c.original;
    }
}

// RatioPercent yields the same rounded number as FormatRatio as a double, with nullopt for both
// n/a and missing. RatioOf has a value in exactly the same cases.
TEST(RatioPercent, TheColumnsNumberOrNone) {
    LocaleGuard locale(QLocale(QLocale::German, QLocale::Germany)); // machine output: no locale
    const struct {
        int64_t original;
        int64_t archive;
        std::optional<double> percent;
    } cases[] = {
        {1024, 512, 50.0},        {3, 2, 66.67},         {800, 1, 0.13}, {0, 17, std::nullopt},
        {1000, -1, std::nullopt}, {7, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RatioPercent(Entry(c.original, c.archive)), c.percent)
            << c.archive << " of " << c.original;
        EXPECT_EQ(RatioOf(Entry(c.original, c.archive)).has_value(), c.percent.has_value());
    }
}

TEST(FormatRatio, UsesTheLocaleDecimalSeparator) {
    LocaleGuard locale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatRatio(Entry(1024, 512)), "50,00");
}

TEST(RowCaptionLess, LocaleAwareAndCaseSensitive) {
    LocaleGuard locale(QLocale(QLocale::English, QLocale::UnitedStates));
    std::vector<std::string> rows = {
        "b.dat", "B.dat", "a\\z.dat", "A.dat", "a.dat", "10.dat", "\xc3\xa9t\xc3\xa9.dat", "f.dat"};
    std::sort(rows.begin(), rows.end(), RowCaptionLess);
    // Letters with and without accents and case sit together, lower case first.
    const std::vector<std::string> expected = {
        "10.dat", "a.dat", "A.dat", "a\\z.dat", "b.dat", "B.dat", "\xc3\xa9t\xc3\xa9.dat", "f.dat"};
    EXPECT_EQ(rows, expected);
}

// A sort comparator must be irreflexive, and must order any two distinct strings one way only.
// Falling back to the bytes when collation ties keeps that true for a and A and for two invalid
// byte strings.
TEST(RowCaptionLess, StrictWeakOrderEvenForCollationTies) {
    LocaleGuard locale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Invalid UTF-8 decodes to the same replacement character: the bytes still decide.
    const std::string pairs[][2] = {{"x\xff", "x\xfe"}, {"a", "A"}, {"same", "same"}};
    for (const auto& p : pairs) {
        EXPECT_FALSE(RowCaptionLess(p[0], p[0]));
        if (p[0] != p[1]) {
            EXPECT_NE(RowCaptionLess(p[0], p[1]), RowCaptionLess(p[1], p[0])) << p[0];
        }
    }
}

} // namespace
} // namespace korvane
