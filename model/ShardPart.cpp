// The part file's bytes, written and read, and the check of a set of parts.

#include "model/ShardPart.h"

#include "model/Crc32.h"
#include "model/EntryName.h"
#include "model/FileIo.h"
#include "model/WholeNumber.h"

#include <algorithm>
#include <dirent.h>
#include <map>
#include <memory>
#include <sstream>

namespace korvane {

namespace {

// This is the first line of every part; ReadShardPart compares it together with its newline.
constexpr std::string_view PartMagic = "korvane-shard-part 1";

// Parts are written with upper-case hexadecimal digits only.
int HexValue(char c) {
    // Lower-case letters are refused before HexDigitValue sees them, which keeps the upper-case
    // digits that EncodeShardText writes as the only form.
    return c >= 'a' && c <= 'f' ? -1 : HexDigitValue(c);
}

// Walks the text one '\n'-ended line at a time and splits each line into fields at single spaces.
// Each getter parses one field and calls Fail, naming the path and the line, when the field is
// malformed.
class TPartReader {
public:
    TPartReader(std::string path, std::string text)
        : FPath(std::move(path)), FText(std::move(text)) {}

    bool NextLine() {
        // Running past the last newline is the only way to get false. A final line without '\n'
        // counts as damage, not as the end of the text.
        if (FPos >= FText.size())
            return false;
        const size_t end = FText.find('\n', FPos);
        if (end == std::string::npos)
            Fail("the last line is cut off");
        FLineStart = FPos;
        FLine = std::string_view(FText).substr(FPos, end - FPos);
        FPos = end + 1;
        ++FLineNumber;
        FFields.clear();
        // The loop runs while i <= size, so an empty line yields one empty field. Doubled or
        // trailing spaces yield empty fields too: "a  b" gives "a", "", "b", which Expect then
        // rejects by count. Fields is therefore never empty after a line is read.
        for (size_t i = 0; i <= FLine.size();) {
            const size_t space = std::min(FLine.find(' ', i), FLine.size());
            FFields.push_back(FLine.substr(i, space - i));
            i = space + 1;
        }
        return true;
    }

    size_t LineStart() const { return FLineStart; }
    const std::string& Text() const { return FText; }
    const std::vector<std::string_view>& Fields() const { return FFields; }
    // This is safe after any NextLine, since every line has at least one field; an empty line has
    // the key "".
    std::string_view Key() const { return FFields.front(); }

    void Expect(size_t count) const {
        if (FFields.size() != count)
            Fail("wrong number of fields");
    }

    std::string Decode(size_t field) const {
        const std::string_view text = FFields.at(field);
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') {
                out += text[i];
                continue;
            }
            // Both digits must exist. "a%20b" decodes to "a b", while a cut "%4" fails because i +
            // 2 is not below the length.
            const int hi = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                Fail("a bad %-escape");
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        return out;
    }

    // Leading zeros are refused, so that each value has one written form. "0" passes, but "07"
    // fails, as does any value outside [low, high].
    int64_t Number(size_t field, int64_t low, int64_t high) const {
        const std::string_view text = FFields.at(field);
        const auto value = ParseWhole<int64_t>(text);
        if (!value || *value < low || *value > high || (text.size() > 1 && text[0] == '0'))
            Fail("a bad number");
        return *value;
    }

    // Exactly eight hexadecimal digits with no lower-case letters, the way Hex8 writes them with
    // TLetterCase::Upper.
    uint32_t Crc(size_t field) const {
        const std::string_view text = FFields.at(field);
        const auto value = ParseWhole<uint32_t>(text, 16);
        if (!value || text.size() != 8 || text.find_first_of("abcdef") != std::string_view::npos)
            Fail("a bad checksum");
        return *value;
    }

    // Accepts 64 lower-case hex digits, the form both fingerprints produce, or the literal
    // NoBaseIndex.
    std::string Fingerprint(size_t field) const {
        const std::string_view text = FFields.at(field);
        const bool hex = text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
                             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                         });
        if (!hex && text != NoBaseIndex)
            Fail("a bad fingerprint");
        return std::string(text);
    }

    // Every damage message names the file and the number of the last line read.
    [[noreturn]] void Fail(const std::string& why) const {
        throw EShardError("The shard result \"" + FPath + "\" is damaged: " + why + " (line " +
                          std::to_string(FLineNumber) + ")");
    }

private:
    std::string FPath;
    std::string FText;
    size_t FPos = 0;
    size_t FLineStart = 0;
    // Counts from 1, because the first NextLine raises it from 0.
    int FLineNumber = 0;
    // This view points into FText, as do the fields.
    std::string_view FLine;
    std::vector<std::string_view> FFields;
};

// Kept breaks out to the final return, so every value that is neither Staged nor Placed writes
// "kept".
const char* ArchiveText(TShardArchive archive) {
    switch (archive) {
    case TShardArchive::Staged:
        return "staged";
    case TShardArchive::Placed:
        return "placed";
    case TShardArchive::Kept:
        break;
    }
    return "kept";
}

const char* ModeText(TShardMode mode) {
    return mode == TShardMode::Add ? "add" : "new";
}

} // namespace

// Names may hold any byte but NUL and '/'; %XX keeps every field one word and every
// record one line.
std::string EncodeShardText(std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Space, control bytes, '%' and DEL become %XX, and bytes of 0x80 and above pass through.
        // For example, "a b%" becomes "a%20b%25".
        if (b <= 0x20 || b == '%' || b == 0x7F) {
            out += '%';
            out += Hex[b >> 4];
            out += Hex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

void WriteShardPart(const std::string& folder, const TShardPart& part) {
    std::ostringstream text;
    // These header lines are written in a fixed order, but the reader takes them in any order,
    // each one once.
    text << PartMagic << '\n'
         << "shard " << part.Shard.Index << ' ' << part.Shard.Count << '\n'
         << "mode " << ModeText(part.Mode) << '\n'
         << "level " << part.Level << '\n'
         << "scan " << part.Scan << '\n'
         << "base " << part.Base << '\n';
    for (const auto& e : part.Entries)
        text << "entry " << ArchiveText(e.Archive) << ' '
             << (e.Archive == TShardArchive::Staged ? e.Slot : "-") << ' '
             << EncodeShardText(e.Name) << ' ' << e.Size << ' ' << Hex8(e.Crc, TLetterCase::Upper)
             << ' ' << Hex8(e.ArchiveCrc, TLetterCase::Upper) << ' ' << e.ArchiveSize << '\n';
    for (const auto& f : part.Failed)
        text << "failed " << EncodeShardText(f.Name) << ' ' << EncodeShardText(f.Reason) << '\n';
    for (const auto& s : part.Skipped)
        text << "skipped " << EncodeShardText(s.Name) << ' ' << EncodeShardText(s.Reason) << '\n';
    std::string bytes = text.str();
    // The last line vouches for everything before it: a cut or altered copy is refused.
    const uint32_t crc = BytesCrc32(bytes);
    bytes += "end " + Hex8(crc, TLetterCase::Upper) + '\n';
    TReplaceOptions options;
    options.KeepMode = false;
    // The name comes from ShardPartName, so FindShardParts finds the file by its prefix and
    // suffix.
    ReplaceFileAtomic(folder + ShardPartName(part.Shard), bytes, options);
}

TShardPart ReadShardPart(const std::string& path) {
    TPartReader in(path, ReadRegularFile(path));
    TShardPart part;
    part.Path = path;
    // Checks the first line exactly, newline included, before any field is read.
    if (!in.NextLine() ||
        in.Text().compare(0, PartMagic.size() + 1, std::string(PartMagic) + "\n") != 0)
        in.Fail("not a shard result");
    bool ended = false;
    std::vector<bool> seen(6, false);
    auto once = [&](size_t slot) {
        if (seen[slot])
            in.Fail("a repeated line");
        seen[slot] = true;
    };
    while (!ended && in.NextLine()) {
        const std::string_view key = in.Key();
        if (key == "shard") {
            in.Expect(3);
            once(0);
            // Count is read first so that Index is bounded by it: "shard 3 2" fails because 3 is
            // greater than 2.
            part.Shard.Count = static_cast<int>(in.Number(2, 1, MaxShards));
            part.Shard.Index = static_cast<int>(in.Number(1, 1, part.Shard.Count));
        } else if (key == "mode") {
            in.Expect(2);
            once(1);
            if (in.Fields()[1] != "new" && in.Fields()[1] != "add")
                in.Fail("an unknown mode");
            part.Mode = in.Fields()[1] == "add" ? TShardMode::Add : TShardMode::New;
        } else if (key == "level") {
            in.Expect(2);
            once(2);
            part.Level = static_cast<int>(in.Number(1, 1, 9));
        } else if (key == "scan") {
            in.Expect(2);
            once(3);
            part.Scan = in.Fingerprint(1);
        } else if (key == "base") {
            in.Expect(2);
            once(4);
            part.Base = in.Fingerprint(1);
        } else if (key == "entry") {
            in.Expect(8);
            TShardEntry e;
            if (in.Fields()[1] == "staged")
                e.Archive = TShardArchive::Staged;
            else if (in.Fields()[1] == "placed")
                e.Archive = TShardArchive::Placed;
            else if (in.Fields()[1] == "kept")
                e.Archive = TShardArchive::Kept;
            else
                in.Fail("an unknown entry kind");
            if (e.Archive == TShardArchive::Staged)
                e.Slot = std::to_string(in.Number(2, 0, INT64_MAX));
            else if (in.Fields()[2] != "-")
                in.Fail("a staging name for an archive that is not staged");
            e.Name = in.Decode(3);
            e.Size = in.Number(4, 0, INT64_MAX);
            e.Crc = in.Crc(5);
            e.ArchiveCrc = in.Crc(6);
            e.ArchiveSize = in.Number(7, 0, INT64_MAX);
            if (!NameStaysInside(e.Name))
                in.Fail("an entry name that leads outside the project");
            part.Entries.push_back(std::move(e));
        } else if (key == "failed" || key == "skipped") {
            in.Expect(3);
            (key == "failed" ? part.Failed : part.Skipped).push_back({in.Decode(1), in.Decode(2)});
        } else if (key == "end") {
            in.Expect(2);
            const std::string& text = in.Text();
            // Same span as the writer's checksum: the text from offset 0 up to where this end line
            // starts.
            const uint32_t crc = Crc32Final(
                Crc32Update(0xFFFFFFFFu, text.data(), static_cast<int64_t>(in.LineStart())));
            if (in.Crc(1) != crc)
                in.Fail("its checksum does not match");
            ended = true;
        } else {
            in.Fail("an unknown line");
        }
    }
    if (!ended)
        in.Fail("the end line is missing");
    if (in.NextLine())
        in.Fail("text after the end line");
    // Only the five header lines are required; entry, failed and skipped lines may be absent or
    // repeated.
    if (std::find(seen.begin(), seen.begin() + 5, false) != seen.begin() + 5)
        in.Fail("a required line is missing");
    return part;
}

std::vector<std::string> FindShardParts(const std::string& folder) {
    std::vector<std::string> paths;
    // closedir is the deleter, so the folder is closed on every return. A folder that cannot be
    // opened gives an empty list.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return paths;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        // A name must carry the shard prefix and end in ".part" with something before it, so
        // staging folder names are not picked up.
        if (IsShardName(name) && name.size() > ShardPartSuffix.size() &&
            name.substr(name.size() - ShardPartSuffix.size()) == ShardPartSuffix)
            paths.push_back(folder + std::string(name));
    }
    // Byte order, so ".korvane-shard-10-of-12.part" sorts before ".korvane-shard-2-of-12.part";
    // CheckShardSet reorders by index.
    std::sort(paths.begin(), paths.end());
    return paths;
}

void CheckShardSet(std::vector<TShardPart>& parts) {
    if (parts.empty())
        throw EShardError("There are no shard results to merge");
    // Stable, so duplicates of one index keep their found order, which is the order their paths
    // appear in the message.
    std::stable_sort(parts.begin(), parts.end(), [](const TShardPart& a, const TShardPart& b) {
        return a.Shard.Index < b.Shard.Index;
    });
    std::vector<std::string> problems;
    // The split most parts agree on is the one the others are measured against.
    std::map<int, int> votes;
    for (const auto& p : parts)
        ++votes[p.Shard.Count];
    // max_element returns the first greatest count, and the map is ordered by shard count, so a
    // tie goes to the smaller split. One part of 2 and one of 3 give 2.
    const int count = std::max_element(votes.begin(), votes.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                      })->first;
    std::map<int, std::vector<const TShardPart*>> byIndex;
    for (const auto& p : parts) {
        if (p.Shard.Count != count)
            problems.push_back(ShardText(p.Shard) + " (" + p.Path + ") belongs to a split into " +
                               std::to_string(p.Shard.Count) + " shards, not " +
                               std::to_string(count));
        else
            byIndex[p.Shard.Index].push_back(&p);
    }
    for (int k = 1; k <= count; ++k) {
        const auto found = byIndex.find(k);
        if (found == byIndex.end()) {
            problems.push_back(ShardText({k, count}) + " is missing");
        } else if (found->second.size() > 1) {
            std::string where;
            for (const TShardPart* p : found->second)
                where += (where.empty() ? "" : ", ") + p->Path;
            problems.push_back(ShardText({k, count}) + " is doubled (" + where + ")");
        }
    }
    // Every part must come from the same scan, base index, level and mode as the first.
    const TShardPart* first = byIndex.empty() ? nullptr : byIndex.begin()->second.front();
    for (const auto& [k, list] : byIndex) {
        // Only the first part of each index is compared; doubles were already reported above.
        const TShardPart& p = *list.front();
        if (first == nullptr || &p == first)
            continue;
        const std::string pair = ShardText(p.Shard) + " and " + ShardText(first->Shard);
        if (p.Scan != first->Scan)
            problems.push_back(pair + " were built from different inputs");
        if (p.Base != first->Base)
            problems.push_back(pair + " were built over different base indexes (patchlist.xml)");
        if (p.Level != first->Level || p.Mode != first->Mode)
            problems.push_back(pair + " were built with different options (" + ModeText(p.Mode) +
                               " --level " + std::to_string(p.Level) + ", " +
                               ModeText(first->Mode) + " --level " + std::to_string(first->Level) +
                               ")");
    }
    // All problems are gathered first and raised as one EShardError, one per line.
    if (!problems.empty()) {
        std::string text;
        for (const auto& line : problems)
            text += (text.empty() ? "" : "\n") + line;
        throw EShardError(text);
    }
}

} // namespace korvane
