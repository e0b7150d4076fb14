/*
 * Holds the helpers that build the commands' JSON output: the common header, names that may not be
 * valid UTF-8, failure records and printing. PutName runs IsValidUtf8 and, when the bytes are
 * invalid, adds a Base64 copy beside the string. PrintJson has the library replace invalid bytes
 * when dumping.
 */
#include "cli/JsonOutput.h"
#include "model/WholeNumber.h"

#include <cstdio>

namespace korvane::cli {

TJson JsonDocument(const std::string& command) {
    TJson document = TJson::object();
    document["version"] = JsonVersion;
    document["command"] = command;
    return document;
}

bool IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        // low and high narrow the allowed second byte for the lead bytes where the general range
        // would let overlong, surrogate or out-of-range sequences through.
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0; // no overlong forms
            if (c == 0xED)
                high = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            // Bytes 0x80–0xC1 and 0xF5–0xFF cannot begin a sequence; C0 and C1 would only begin
            // overlong two-byte forms.
            return false;
        }
        // Catches a sequence cut off at the end, such as E2 82 with n equal to 2.
        if (i + length > n)
            return false;
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < low || second > high)
            return false;
        for (int k = 2; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (next < 0x80 || next > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

std::string Base64(std::string_view bytes) {
    static constexpr char Digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Each started group of three bytes becomes four characters, so 5 bytes give 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        // Up to three bytes are packed into 24 bits, and missing bytes count as zero.
        uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (left > 1)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        text += Digits[(group >> 18) & 63];
        text += Digits[(group >> 12) & 63];
        // For example, the single byte 'M' (0x4D) gives group 0x4D0000, which encodes as "TQ==".
        text += left > 1 ? Digits[(group >> 6) & 63] : '=';
        text += left > 2 ? Digits[group & 63] : '=';
    }
    return text;
}

std::string Hex32(uint32_t value) {
    return Hex8(value, TLetterCase::Upper);
}

void PutName(TJson& object, const std::string& key, std::string_view bytes) {
    object[key] = std::string(bytes);
    if (!IsValidUtf8(bytes))
        object[key + "_base64"] = Base64(bytes);
}

void PrintJson(std::ostream& out, const TJson& document) {
    // Indents by 2, keeps non-ASCII text as UTF-8 rather than escaping it, and replaces invalid
    // bytes with U+FFFD instead of throwing.
    out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

TJson FailureJson(std::string_view name, const std::string& reason) {
    TJson item = TJson::object();
    PutName(item, "name", name);
    item["reason"] = reason;
    return item;
}

TJson NamesJson(const std::vector<std::string>& names) {
    TJson list = TJson::array();
    for (const auto& name : names) {
        TJson item = TJson::object();
        PutName(item, "name", name);
        list.push_back(std::move(item));
    }
    return list;
}

} // namespace korvane::cli
