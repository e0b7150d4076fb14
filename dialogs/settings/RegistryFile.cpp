/*
 * Converts between the store file text, in the registry-editor export format, and the in-memory
 * Hive. ParseHive splits the text into lines, requires a header before anything else, opens a key
 * on each bracketed HKEY_CURRENT_USER line and adds each following name=data line to that key,
 * failing the whole parse on any bad line. FormatHive writes the REGEDIT4 header and then each key
 * in folded-path order with its values, letting AppendData choose the quoted, dword or hex form
 * for each.
 */
#include "dialogs/settings/RegistryFile.h"

#include "model/WholeNumber.h"

#include <cstdio>

namespace korvane::regfile {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kHeaderUnicode = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
// These type numbers equal REG_SZ, REG_BINARY and REG_DWORD in Registry.h.
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;

// The three-byte length is needed because a plain literal would end at its NUL; text with any of
// these bytes cannot sit on one quoted line.
bool HoldsLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// Reads a quoted, escaped text at the start of `s`; on success `s` is left after the closing
// quote.
std::optional<std::string> Unquote(std::string_view& s) {
    if (s.empty() || s.front() != '"') {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        }
        if (c == '\\') {
            // Any other byte after a backslash, or a backslash at the end, fails. Example: "a\"b"
            // = 1 yields a"b and leaves s at " = 1".
            if (++i == s.size() || (s[i] != '\\' && s[i] != '"')) {
                return std::nullopt;
            }
        }
        out += s[i];
    }
    return std::nullopt;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<uint32_t> ParseHexNumber(std::string_view s) {
    // At most eight digits, so the value always fits 32 bits; no 0x prefix is accepted. "1f" gives
    // 31.
    if (s.empty() || s.size() > 8) {
        return std::nullopt;
    }
    uint32_t n = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0) {
            return std::nullopt;
        }
        n = n << 4 | static_cast<uint32_t>(d);
    }
    return n;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Empty text gives an empty byte list; each comma-separated item must be exactly two hex digits,
// so "0a, ff" gives {10, 255} and a trailing comma fails.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view s) {
    std::vector<uint8_t> bytes;
    s = Trim(s);
    if (s.empty()) {
        return bytes;
    }
    while (true) {
        const size_t comma = s.find(',');
        const std::string_view item = Trim(s.substr(0, comma));
        if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(HexDigit(item[0]) << 4 | HexDigit(item[1])));
        if (comma == std::string_view::npos) {
            return bytes;
        }
        s.remove_prefix(comma + 1);
    }
}

// The data part of a value line: "text", dword:xxxxxxxx, hex:..., hex(N):...
std::optional<Value> ParseData(std::string_view s) {
    Value v;
    if (!s.empty() && s.front() == '"') {
        auto text = Unquote(s);
        if (!text || !Trim(s).empty()) {
            return std::nullopt;
        }
        // Text is stored with its terminating NUL, the same layout RegWriteString writes.
        v.type = kRegSz;
        v.data.assign(text->begin(), text->end());
        v.data.push_back(0);
        return v;
    }
    if (s.starts_with("dword:")) {
        auto n = ParseHexNumber(Trim(s.substr(6)));
        if (!n) {
            return std::nullopt;
        }
        v.type = kRegDword;
        // Little-endian: dword:00000102 gives the bytes 02 01 00 00.
        for (int i = 0; i < 4; ++i) {
            v.data.push_back(static_cast<uint8_t>(*n >> (8 * i)));
        }
        return v;
    }
    if (s.starts_with("hex:")) {
        v.type = kRegBinary;
        s.remove_prefix(4);
    } else if (s.starts_with("hex(")) {
        const size_t close = s.find("):");
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        // The type inside hex(...) is hexadecimal: hex(7): gives type 7.
        auto type = ParseHexNumber(s.substr(4, close - 4));
        if (!type) {
            return std::nullopt;
        }
        v.type = *type;
        s.remove_prefix(close + 2);
    } else {
        return std::nullopt;
    }
    auto bytes = ParseHexBytes(s);
    if (!bytes) {
        return std::nullopt;
    }
    v.data = std::move(*bytes);
    return v;
}

void AppendData(std::string& out, const Value& v) {
    const auto& d = v.data;
    // A REG_SZ value prints as quoted text only if it ends in a NUL with no NUL, CR or LF before
    // it; otherwise it falls to the hex(1) form, its NUL included.
    const bool plainText = v.type == kRegSz && !d.empty() && d.back() == 0 &&
                           !HoldsLineBreakOrNul(std::string_view(
                               reinterpret_cast<const char*>(d.data()), d.size() - 1));
    char buf[32];
    if (plainText) {
        out += '"';
        out += Escape(std::string_view(reinterpret_cast<const char*>(d.data()), d.size() - 1));
        out += '"';
    } else if (v.type == kRegDword && d.size() == 4) {
        // d[3] is widened before the shift because it would otherwise be promoted to int, where
        // 0xff << 24 does not fit.
        const uint32_t n = d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
        out += "dword:" + Hex8(n, TLetterCase::Lower);
    } else {
        // Binary values also come out as hex(3): rather than hex:, which ParseData reads back as
        // the same type.
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        out += buf;
        for (size_t i = 0; i < d.size(); ++i) {
            std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", d[i]);
            out += buf;
        }
    }
}

} // namespace

// Only ASCII A to Z are lowered; bytes of multi-byte characters pass unchanged.
std::string FoldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Examples: "A\B\" gives "A\B", "" and "\" give the root "", while "\A", "A\\B" and "A\B\\" give
// null.
std::optional<std::string> CanonicalKeyPath(std::string_view subKey) {
    if (!subKey.empty() && subKey.back() == '\\') {
        subKey.remove_suffix(1);
    }
    if (HoldsLineBreakOrNul(subKey)) {
        return std::nullopt;
    }
    // Every part between backslashes must be non-empty.
    if (!subKey.empty() && (subKey.front() == '\\' || subKey.back() == '\\' ||
                            subKey.find("\\\\") != std::string_view::npos)) {
        return std::nullopt;
    }
    return std::string(subKey);
}

bool ValidValueName(std::string_view name) {
    return !HoldsLineBreakOrNul(name);
}

const Key* Hive::Find(const std::string& path) const {
    // The root may have no map entry; a shared empty key is returned for it so that the root is
    // always found.
    static const Key root;
    auto it = FKeys.find(FoldCase(path));
    if (it != FKeys.end()) {
        return &it->second;
    }
    return path.empty() ? &root : nullptr;
}

Key& Hive::Ensure(const std::string& path) {
    // Parents first, so that every prefix of the path exists as a key of its own.
    for (size_t pos = path.find('\\'); pos != std::string::npos; pos = path.find('\\', pos + 1)) {
        // For "A\B\C" the keys "a" and "a\b" are added before "a\b\c"; try_emplace leaves keys
        // already present, and their spelling, untouched.
        const std::string parent = path.substr(0, pos);
        FKeys.try_emplace(FoldCase(parent), Key{parent, {}});
    }
    return FKeys.try_emplace(FoldCase(path), Key{path, {}}).first->second;
}

std::optional<Hive> ParseHive(std::string_view text) {
    // A leading UTF-8 byte order mark is skipped.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // Lines end at LF with one CR before it dropped; a last line without LF still counts.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }

    Hive hive;
    Key* current = nullptr;
    bool headerSeen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = Trim(lines[i]);
        // Blank and ';' comment lines are skipped everywhere, so the header is the first other
        // line and must match one of the two forms exactly.
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (!headerSeen) {
            if (line != kHeader && line != kHeaderUnicode) {
                return std::nullopt;
            }
            headerSeen = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') {
                return std::nullopt;
            }
            std::string_view name = line.substr(1, line.size() - 2);
            // "[HKEY_CURRENT_USER\A\B]" gives path "A\B", "[HKEY_CURRENT_USER]" the root; the root
            // name is matched case-sensitively and "[HKEY_CURRENT_USERX]" fails.
            if (!name.starts_with(kRoot)) {
                return std::nullopt;
            }
            name.remove_prefix(kRoot.size());
            if (!name.empty() && name.front() != '\\') {
                return std::nullopt;
            }
            auto path = CanonicalKeyPath(name.empty() ? name : name.substr(1));
            if (!path) {
                return std::nullopt;
            }
            current = &hive.Ensure(*path);
            continue;
        }
        if (!current) {
            return std::nullopt;
        }
        std::string_view rest = line;
        std::string name;
        if (rest.starts_with('@')) {
            rest.remove_prefix(1);
        } else {
            auto quoted = Unquote(rest);
            // A quoted name must not be empty; the unnamed value is written only as @.
            if (!quoted || quoted->empty()) {
                return std::nullopt;
            }
            name = std::move(*quoted);
        }
        rest = Trim(rest);
        if (!rest.starts_with('=')) {
            return std::nullopt;
        }
        rest = Trim(rest.substr(1));
        // Long hex data may go on over lines that end with a backslash.
        std::string joined(rest);
        // Only hex data is joined: "hex:01,\" followed by a line "02" becomes "hex:01,02".
        while (joined.starts_with("hex") && !joined.empty() && joined.back() == '\\' &&
               i + 1 < lines.size()) {
            joined.pop_back();
            joined += Trim(lines[++i]);
        }
        auto value = ParseData(joined);
        if (!value || !ValidValueName(name)) {
            return std::nullopt;
        }
        value->name = name;
        // A later line with the same folded name replaces the earlier value, spelling included.
        current->values[FoldCase(name)] = std::move(*value);
    }
    // Text with nothing but blank or comment lines, an empty file among them, fails here.
    if (!headerSeen) {
        return std::nullopt;
    }
    return hive;
}

std::string FormatHive(const Hive& hive) {
    std::string out(kHeader);
    out += "\n\n";
    for (const auto& [folded, key] : hive.Keys()) {
        // Only an empty root without values is left out; other keys are written even with no
        // values, so keys made by RegCreateKeyEx survive a save.
        if (key.path.empty() && key.values.empty()) {
            continue;
        }
        out += '[';
        out += kRoot;
        if (!key.path.empty()) {
            out += '\\';
            out += key.path;
        }
        out += "]\n";
        for (const auto& [foldedName, value] : key.values) {
            if (value.name.empty()) {
                out += '@';
            } else {
                out += '"';
                out += Escape(value.name);
                out += '"';
            }
            out += '=';
            AppendData(out, value);
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

} // namespace korvane::regfile
