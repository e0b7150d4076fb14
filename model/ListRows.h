#pragma once

#include "model/PatchItem.h"
#include "model/hashtable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Size text with "#.##" and the unit B, KB, MB or GB (base 1024), "0 B" for zero; the decimal
// separator is the user's locale's.
std::string FormatFileSize(int64_t size);
// The same with a given decimal separator, for output that must not depend on the locale.
std::string FormatFileSize(int64_t size, std::string_view decimalPoint);

// A count with the locale's group separator, grouped in every locale: "3,004" in English and
// C, "3.004" in German. The window's counts (totals, progress) use it.
std::string FormatGroupedCount(int64_t value);

// An entry whose archive was not found on disk when the project was read.
inline bool ArchiveMissing(const TPatchItem& item) {
    return item.Size < 0;
}

// Archive size / original size; none when the archive is missing or the original is empty
// (an empty file's archive is all header: no ratio says anything about it).
std::optional<long double> RatioOf(const TPatchItem& item);

// "Ratio %" of an entry: archive size / original size * 100 with two decimals ("0.00") and
// the locale's decimal separator; "missing" when the archive is not on disk, "n/a" for an
// empty original. The window's list and korvane-cli list show this text.
std::string FormatRatio(const TPatchItem& item);
// The same number for machine output, rounded to its two decimals.
std::optional<double> RatioPercent(const TPatchItem& item);

// Order of the list rows: locale-aware and case-sensitive comparison of the captions.
bool RowCaptionLess(const std::string& a, const std::string& b);

// The entries of a project in row order (RowCaptionLess on the originals' names; ties keep
// the map's order). The window's list and the command line's list and verify use it.
std::vector<TPatchItem*> RowsInListOrder(tStringHash<TPatchItem>& project);
std::vector<const TPatchItem*> RowsInListOrder(const tStringHash<TPatchItem>& project);

} // namespace korvane
