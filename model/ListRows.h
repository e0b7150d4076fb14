#pragma once

#include "model/PatchItem.h"
#include "model/hashtable.h"

#include <cstdint>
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

// "Ratio %" of an entry: archive size / original size * 100 with two decimals ("0.00");
// 100.00 when the original is empty. Locale decimal separator.
std::string FormatRatio(const TPatchItem& item);

// Order of the list rows: locale-aware and case-sensitive comparison of the captions.
bool RowCaptionLess(const std::string& a, const std::string& b);

// The entries of a project in row order (RowCaptionLess on the originals' names; ties keep
// the map's order). The window's list and the command line's list and verify use it.
std::vector<TPatchItem*> RowsInListOrder(tStringHash<TPatchItem>& project);
std::vector<const TPatchItem*> RowsInListOrder(const tStringHash<TPatchItem>& project);

} // namespace korvane
