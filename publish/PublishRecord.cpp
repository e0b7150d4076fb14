/*
 * Converts a publish record to text and back: a magic first line, then one "key value" line per
 * set field and one "remove" line per pending removal. Parsing reads back the keys that formatting
 * writes. It refuses oversized text, a wrong first line, unknown keys and malformed values with a
 * runtime_error that quotes the line through Shown.
 */
#include "publish/PublishRecord.h"

#include "model/WholeNumber.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace korvane {

namespace {

constexpr std::string_view Magic = "korvane-publish 1";

// A line of the record in an error: short, and no control characters reach the terminal.
std::string Shown(std::string_view line) {
    // Keeps at most 80 bytes and turns control bytes and DEL into '?', so a 100-byte line shows as
    // its first 80 bytes followed by "...".
    std::string shown(line.substr(0, 80));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return shown + (line.size() > 80 ? "..." : "");
}

[[noreturn]] void BadLine(std::string_view line) {
    throw std::runtime_error("publish record: bad line \"" + Shown(line) + "\"");
}

// Any text ParseWhole rejects in the given base becomes a bad-line error quoting the whole line,
// not just the value.
template <class T> T Number(std::string_view text, int base, std::string_view line) {
    const auto value = ParseWhole<T>(text, base);
    if (!value)
        BadLine(line);
    return *value;
}

std::string Release(std::string_view value, std::string_view line) {
    if (!IsReleaseId(value))
        BadLine(line);
    return std::string(value);
}

// A code page's name as iconv knows it: letters, digits and a little punctuation.
std::string CodePageName(std::string_view value, std::string_view line) {
    // Accepts 1 to 40 characters, each a letter, digit, '-', '_', '.' or ':'; the cast keeps
    // isalnum away from negative char values.
    const bool ok =
        !value.empty() && value.size() <= 40 && std::all_of(value.begin(), value.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
                   c == '.' || c == ':';
        });
    if (!ok)
        BadLine(line);
    return std::string(value);
}

} // namespace

bool IsReleaseId(std::string_view name) {
    // 20261217T083000Z-0123abcd
    if (name.size() != 25)
        return false;
    // Positions 0-7 and 9-14 must be digits, 8 'T', 15 'Z', 16 '-', and 17-24 lowercase hex
    // digits, so uppercase hex is refused.
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool digit = c >= '0' && c <= '9';
        const bool ok = i == 8    ? c == 'T'
                        : i == 15 ? c == 'Z'
                        : i == 16 ? c == '-'
                        : i > 16  ? digit || (c >= 'a' && c <= 'f')
                                  : digit;
        if (!ok)
            return false;
    }
    return true;
}

std::string RecordTooLarge(const std::string& where, uint64_t size) {
    return where + ": " + std::to_string(size) + " bytes, more than a publish record holds (" +
           std::to_string(MaxRecordBytes >> 20) + " MiB)";
}

std::string FormatPublishRecord(const TPublishRecord& record) {
    std::string text(Magic);
    text += '\n';
    // Index and next appear only when set, and release, previous and names only when non-empty;
    // published is always written, even when it is 0.
    if (record.Index)
        text += "index " + Hex8(*record.Index, TLetterCase::Upper) + '\n';
    if (record.Next)
        text += "next " + Hex8(*record.Next, TLetterCase::Upper) + '\n';
    if (!record.Release.empty())
        text += "release " + record.Release + '\n';
    if (!record.Previous.empty())
        text += "previous " + record.Previous + '\n';
    if (!record.Names.empty())
        text += "names " + record.Names + '\n';
    text += "published " + std::to_string(record.PublishedAt) + '\n';
    // The name last: it is the rest of the line, spaces included.
    for (const auto& pending : record.Pending)
        text += "remove " + std::to_string(pending.Due) + ' ' + pending.Name + '\n';
    return text;
}

TPublishRecord ParsePublishRecord(std::string_view text) {
    if (text.size() > MaxRecordBytes)
        throw std::runtime_error("publish record: " + std::to_string(text.size()) +
                                 " bytes, more than a record holds; it starts \"" +
                                 Shown(text.substr(0, 40)) + "\"");
    TPublishRecord record;
    bool first = true;
    while (!text.empty()) {
        // A last line without a newline is still read, and a trailing newline ends the loop
        // without producing an extra empty line.
        const size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (first) {
            if (line != Magic)
                throw std::runtime_error("publish record: not a record of this version");
            first = false;
            continue;
        }
        // The key runs to the first space, and a line with no space gets an empty value; an empty
        // line reaches no key and is skipped.
        const size_t space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        const std::string_view value =
            space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
        // A repeated key overwrites the earlier value, while each remove line adds another pending
        // removal.
        if (key == "index")
            record.Index = Number<uint32_t>(value, 16, line);
        else if (key == "next")
            record.Next = Number<uint32_t>(value, 16, line);
        else if (key == "release")
            record.Release = Release(value, line);
        else if (key == "previous")
            record.Previous = Release(value, line);
        else if (key == "names")
            record.Names = CodePageName(value, line);
        else if (key == "published")
            record.PublishedAt = Number<int64_t>(value, 10, line);
        else if (key == "remove") {
            // The due time is the text before the first space and the name is everything after it,
            // so "remove 0 a b.pak" gives due 0 and name "a b.pak"; a line without a gap or with
            // an empty name is refused.
            const size_t gap = value.find(' ');
            if (gap == std::string_view::npos || gap + 1 == value.size())
                BadLine(line);
            record.Pending.push_back({std::string(value.substr(gap + 1)),
                                      Number<int64_t>(value.substr(0, gap), 10, line)});
        } else if (!line.empty())
            BadLine(line);
    }
    // Only empty text leaves first set, since any first line is either the magic line or throws.
    if (first)
        throw std::runtime_error("publish record: empty");
    return record;
}

} // namespace korvane
