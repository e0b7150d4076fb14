// The journal's bytes: magic, tagged NUL-ended fields, an end mark that vouches for the rest.

#include "model/Journal.h"

#include <zlib.h>

namespace korvane {

namespace {

// The trailing NUL is one of the magic's 18 bytes, so text must match it as well.
constexpr std::string_view JournalMagic{"KORVANE-JOURNAL-1\0", 18};
// The end mark is checked before any field is read, so a journal cut off during its write lacks it
// and decodes to nothing.
constexpr std::string_view JournalEnd{"E\0", 2};

void AppendField(std::string& out, std::string_view field) {
    out.append(field);
    out.push_back('\0');
}

} // namespace

// Size and CRC-32 in decimal, joined by a colon: 5 bytes give "5:" followed by their CRC.
std::string IndexId(std::string_view bytes) {
    const auto crc =
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    return std::to_string(bytes.size()) + ":" + std::to_string(crc);
}

std::string EncodeFields(std::string_view magic, const std::vector<std::string>& fields) {
    std::string out(magic);
    for (const auto& field : fields)
        AppendField(out, field);
    out.append(JournalEnd);
    return out;
}

std::string EncodeJournal(const TJournal& journal) {
    std::string out(JournalMagic);
    AppendField(out, "S");
    AppendField(out, journal.Staging);
    for (const auto& [staged, final] : journal.Moves) {
        AppendField(out, "M");
        AppendField(out, staged);
        AppendField(out, final);
    }
    AppendField(out, "I");
    AppendField(out, journal.Index);
    AppendField(out, "C");
    AppendField(out, journal.IndexId);
    for (const auto& name : journal.Deletions) {
        AppendField(out, "D");
        AppendField(out, name);
    }
    out.append(JournalEnd);
    return out;
}

// Once the magic and the end mark are cut off, every field must end in its own NUL, and leftover
// text without one makes the whole decode fail. An empty body gives no fields.
std::optional<std::vector<std::string_view>> DecodeFields(std::string_view text,
                                                          std::string_view magic) {
    if (text.size() < magic.size() + JournalEnd.size() || text.substr(0, magic.size()) != magic ||
        text.substr(text.size() - JournalEnd.size()) != JournalEnd)
        return std::nullopt;
    text.remove_prefix(magic.size());
    text.remove_suffix(JournalEnd.size());
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        const size_t end = text.find('\0');
        if (end == std::string_view::npos)
            return std::nullopt;
        fields.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return fields;
}

// Each tag takes one value, or two for M, and the tags may come in any order. A tag whose values
// run past the end, or an unknown tag, rejects the journal. A tag seen twice keeps its last value,
// and a tag never seen leaves its member as a default-constructed TJournal has it.
std::optional<TJournal> DecodeJournal(std::string_view text) {
    const auto decoded = DecodeFields(text, JournalMagic);
    if (!decoded)
        return std::nullopt;
    const std::vector<std::string_view>& fields = *decoded;
    TJournal journal;
    for (size_t i = 0; i < fields.size();) {
        const std::string_view tag = fields[i++];
        const size_t needed = tag == "M" ? 2 : 1;
        if (i + needed > fields.size())
            return std::nullopt;
        if (tag == "S")
            journal.Staging = fields[i];
        else if (tag == "M")
            journal.Moves.emplace_back(fields[i], fields[i + 1]);
        else if (tag == "I")
            journal.Index = fields[i];
        else if (tag == "C")
            journal.IndexId = fields[i];
        else if (tag == "D")
            journal.Deletions.emplace_back(fields[i]);
        else
            return std::nullopt;
        i += needed;
    }
    return journal;
}

} // namespace korvane
