#include "publish/S3Url.h"

#include <algorithm>
#include <stdexcept>

namespace korvane {

namespace {

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

// Every byte that is not kept becomes three characters. For example, a space (0x20) becomes "%20",
// and "é" in UTF-8 (0xC3 0xA9) becomes "%C3%A9". The reserve is therefore only a lower bound.
std::string Encode(std::string_view text, bool keepSlash) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Taken as unsigned so that bytes from 0x80 upwards give a high nibble of 8 to F, not a
        // negative index into Hex.
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c) || (keepSlash && c == '/')) {
            out += ch;
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    return out;
}

// The rules S3 gives for new buckets, which also keep the name usable as a host name.
bool ValidBucket(std::string_view name) {
    if (name.size() < 3 || name.size() > 63)
        return false;
    // Only a lower-case letter or a digit may open or close the name; '-' and '.' may appear
    // inside it. So "my.bucket" passes, while "a..b" and "-ab" are refused.
    const auto edge = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!edge(name.front()) || !edge(name.back()))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return edge(c) || c == '-' || c == '.'; }) &&
           name.find("..") == std::string_view::npos;
}

} // namespace

std::optional<TS3Location> ParseS3Url(std::string_view text) {
    constexpr std::string_view Scheme = "s3://";
    if (text.substr(0, Scheme.size()) != Scheme)
        return std::nullopt;
    text.remove_prefix(Scheme.size());
    // With no '/', substr up to npos takes the whole rest as the bucket, and the prefix stays
    // empty.
    const size_t slash = text.find('/');
    TS3Location location;
    location.Bucket = std::string(text.substr(0, slash));
    if (!ValidBucket(location.Bucket))
        throw std::invalid_argument("'" + location.Bucket +
                                    "' is not a valid bucket name (3 to 63 of a-z, 0-9, '.', '-')");
    if (slash != std::string_view::npos) {
        location.Prefix = std::string(text.substr(slash + 1));
        if (!location.Prefix.empty() && location.Prefix.back() != '/')
            location.Prefix += '/';
    }
    // "." and ".." levels would be resolved by a server or proxy on the way and lead to other
    // keys, an empty level names a different folder than it seems to.
    for (size_t start = 0; start < location.Prefix.size();) {
        // A non-empty prefix ends with '/', so find always lands inside it, and start = end + 1
        // reaches the size exactly after the last level. For example, "a//b/" stops at its empty
        // second level.
        const size_t end = location.Prefix.find('/', start);
        const std::string_view level = std::string_view(location.Prefix).substr(start, end - start);
        if (level.empty() || level == "." || level == "..")
            throw std::invalid_argument("the prefix '" + location.Prefix +
                                        "' has an empty, '.' or '..' level");
        start = end + 1;
    }
    return location;
}

std::string S3EncodeKey(std::string_view key) {
    return Encode(key, true);
}

std::string S3EncodeComponent(std::string_view value) {
    return Encode(value, false);
}

std::string S3Query(std::vector<std::pair<std::string, std::string>> parameters) {
    for (auto& [name, value] : parameters) {
        name = S3EncodeComponent(name);
        value = S3EncodeComponent(value);
    }
    // Pairs sort by encoded name, then by encoded value. A parameter with an empty value still
    // yields "name=".
    std::sort(parameters.begin(), parameters.end());
    std::string query;
    for (const auto& [name, value] : parameters) {
        query += query.empty() ? "" : "&";
        query += name + "=" + value;
    }
    return query;
}

} // namespace korvane
