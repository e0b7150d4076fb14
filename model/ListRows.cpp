#include "model/ListRows.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace korvane {

namespace {

// Significant digits kept before rounding to the wanted decimals. Rounding the decimal
// digits (half away from zero) rather than the binary value makes 0.125 give 0.13, as a
// user reading the number expects.
constexpr int kSignificant = 18;

struct Decimal {
    bool negative = false;
    std::string intDigits;  // no leading zeros; empty for zero
    std::string fracDigits; // exactly the wanted number of decimals
};

Decimal ToDecimal(long double value, int decimals) {
    Decimal d;
    if (!std::isfinite(value)) {
        d.intDigits = "0";
        d.fracDigits.assign(decimals, '0');
        return d;
    }
    d.negative = std::signbit(value);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*Le", kSignificant - 1, std::fabs(value));
    // buf: d.ddd...e[+-]XX
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits += *p;
        }
    }
    int exponent = *p == 'e' ? std::atoi(p + 1) : 0; // power of ten of digits[0]
    if (digits.find_first_not_of('0') == std::string::npos) {
        digits.clear();
    }

    // Keep the digits down to 10^-decimals, rounding half up on the first one dropped.
    const int keep = exponent + 1 + decimals;
    if (keep < 0 || digits.empty()) {
        digits.clear();
    } else if (keep < static_cast<int>(digits.size())) {
        const bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            int i = keep - 1;
            for (; i >= 0 && digits[i] == '9'; --i) {
                digits[i] = '0';
            }
            if (i >= 0) {
                ++digits[i];
            } else {
                digits.insert(digits.begin(), '1');
                ++exponent;
            }
        }
    }

    // Lay the digits out on a fixed grid: integer part, then `decimals` places.
    for (int pos = exponent; pos >= -decimals; --pos) {
        const int index = exponent - pos;
        const char c = index < static_cast<int>(digits.size()) ? digits[index] : '0';
        if (pos >= 0) {
            if (!(d.intDigits.empty() && c == '0')) {
                d.intDigits += c;
            }
        } else {
            d.fracDigits += c;
        }
    }
    while (static_cast<int>(d.fracDigits.size()) < decimals) {
        d.fracDigits.insert(d.fracDigits.begin(), '0');
    }
    if (d.intDigits.empty() && d.fracDigits.find_first_not_of('0') == std::string::npos) {
        d.negative = false; // a value that rounds to zero carries no sign
    }
    return d;
}

std::string DecimalSeparator() {
    return QLocale().decimalPoint().toStdString();
}

// "#.##": integer digits without a leading zero, up to two decimals without trailing zeros,
// the separator only when a decimal is written; zero writes nothing at all.
std::string FormatHashes(long double value, std::string_view point) {
    Decimal d = ToDecimal(value, 2);
    while (!d.fracDigits.empty() && d.fracDigits.back() == '0') {
        d.fracDigits.pop_back();
    }
    std::string text = d.negative ? "-" : "";
    text += d.intDigits;
    if (!d.fracDigits.empty()) {
        text += std::string(point) + d.fracDigits;
    }
    return text;
}

// "0.00": at least one integer digit and exactly two decimals.
std::string FormatZeros(long double value) {
    const Decimal d = ToDecimal(value, 2);
    std::string text = d.negative ? "-" : "";
    text += d.intDigits.empty() ? "0" : d.intDigits;
    text += DecimalSeparator() + d.fracDigits;
    return text;
}

} // namespace

std::string FormatFileSize(int64_t size) {
    return FormatFileSize(size, DecimalSeparator());
}

std::string FormatFileSize(int64_t size, std::string_view decimalPoint) {
    if (size == 0)
        return "0 B"; // "#.##" writes nothing for zero
    constexpr int64_t kKB = 1024;
    constexpr int64_t kMB = kKB * 1024;
    constexpr int64_t kGB = kMB * 1024;
    const auto value = static_cast<long double>(size);
    if (size > kGB) {
        return FormatHashes(value / kGB, decimalPoint) + " GB";
    }
    if (size > kMB) {
        return FormatHashes(value / kMB, decimalPoint) + " MB";
    }
    if (size > kKB) {
        return FormatHashes(value / kKB, decimalPoint) + " KB";
    }
    return FormatHashes(value, decimalPoint) + " B";
}

std::string FormatGroupedCount(int64_t value) {
    // Grouped also in the C locale, whose own numbers leave the groups out.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qlonglong>(value)).toStdString();
}

std::optional<long double> RatioOf(const TPatchItem& item) {
    const int64_t original = item.Original().Size;
    if (ArchiveMissing(item) || original <= 0)
        return std::nullopt;
    return static_cast<long double>(item.Size) / static_cast<long double>(original);
}

std::string FormatRatio(const TPatchItem& item) {
    if (ArchiveMissing(item))
        return "missing";
    const std::optional<long double> ratio = RatioOf(item);
    return ratio ? FormatZeros(*ratio * 100.0L) : "n/a";
}

std::optional<double> RatioPercent(const TPatchItem& item) {
    const std::optional<long double> ratio = RatioOf(item);
    if (!ratio)
        return std::nullopt;
    const Decimal d = ToDecimal(*ratio * 100.0L, 2);
    return std::stod((d.intDigits.empty() ? "0" : d.intDigits) + "." + d.fracDigits);
}

bool RowCaptionLess(const std::string& a, const std::string& b) {
    // One collator per thread, rebuilt when the default locale changes.
    thread_local QLocale collatorLocale;
    thread_local QCollator collator = [] {
        QCollator c(collatorLocale);
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    const QLocale current;
    if (current != collatorLocale) {
        collatorLocale = current;
        collator = QCollator(current);
        collator.setCaseSensitivity(Qt::CaseSensitive);
    }
    const int order =
        collator.compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                         QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
    if (order != 0) {
        return order < 0;
    }
    return a < b;
}

} // namespace korvane

namespace korvane {

std::vector<TPatchItem*> RowsInListOrder(tStringHash<TPatchItem>& project) {
    std::vector<TPatchItem*> rows;
    rows.reserve(static_cast<size_t>(project.Count()));
    for (auto it = project.GetIterator(); TPatchItem* item = it->CurrentObject(); it->Next())
        rows.push_back(item);
    std::stable_sort(rows.begin(), rows.end(), [](const TPatchItem* a, const TPatchItem* b) {
        return RowCaptionLess(a->Original().FileName, b->Original().FileName);
    });
    return rows;
}

std::vector<const TPatchItem*> RowsInListOrder(const tStringHash<TPatchItem>& project) {
    const auto rows = RowsInListOrder(const_cast<tStringHash<TPatchItem>&>(project));
    return {rows.begin(), rows.end()};
}

} // namespace korvane
