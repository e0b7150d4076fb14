#include "publish/PublishRecord.h"

#include "model/WholeNumber.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace korvane {

namespace {

constexpr std::string_view Magic = "korvane-publish 1";

template <class T> T Number(std::string_view text, int base, std::string_view line) {
    const auto value = ParseWhole<T>(text, base);
    if (!value)
        throw std::runtime_error("publish record: bad line \"" + std::string(line) + "\"");
    return *value;
}

} // namespace

std::string FormatPublishRecord(const TPublishRecord& record) {
    std::string text(Magic);
    text += '\n';
    if (record.Index)
        text += "index " + Hex8(*record.Index, TLetterCase::Upper) + '\n';
    if (record.Next)
        text += "next " + Hex8(*record.Next, TLetterCase::Upper) + '\n';
    if (!record.Release.empty())
        text += "release " + record.Release + '\n';
    if (!record.Previous.empty())
        text += "previous " + record.Previous + '\n';
    text += "published " + std::to_string(record.PublishedAt) + '\n';
    // The name last: it is the rest of the line, spaces included.
    for (const auto& pending : record.Pending)
        text += "remove " + std::to_string(pending.Due) + ' ' + pending.Name + '\n';
    return text;
}

TPublishRecord ParsePublishRecord(std::string_view text) {
    TPublishRecord record;
    bool first = true;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (first) {
            if (line != Magic)
                throw std::runtime_error("publish record: not a record of this version");
            first = false;
            continue;
        }
        const size_t space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        const std::string_view value =
            space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
        if (key == "index")
            record.Index = Number<uint32_t>(value, 16, line);
        else if (key == "next")
            record.Next = Number<uint32_t>(value, 16, line);
        else if (key == "release")
            record.Release = value;
        else if (key == "previous")
            record.Previous = value;
        else if (key == "published")
            record.PublishedAt = Number<int64_t>(value, 10, line);
        else if (key == "remove") {
            const size_t gap = value.find(' ');
            if (gap == std::string_view::npos || gap + 1 == value.size())
                throw std::runtime_error("publish record: bad line \"" + std::string(line) + "\"");
            record.Pending.push_back({std::string(value.substr(gap + 1)),
                                      Number<int64_t>(value.substr(0, gap), 10, line)});
        } else if (!line.empty())
            throw std::runtime_error("publish record: bad line \"" + std::string(line) + "\"");
    }
    if (first)
        throw std::runtime_error("publish record: empty");
    return record;
}

} // namespace korvane
