#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::cli {

// Fields keep the order they are written in, which docs/json.md shows.
using TJson = nlohmann::ordered_json;

inline constexpr int JsonVersion = 1;

// {"version": 1, "command": command}
TJson JsonDocument(const std::string& command);

// Names are bytes. object[key] is the name as a JSON string; when the bytes are not valid
// UTF-8, the string has U+FFFD in place of each invalid byte and object[key + "_base64"]
// holds the exact bytes in base64 (RFC 4648, with padding).
void PutName(TJson& object, const std::string& key, std::string_view bytes);

// The whole document on one stream, indented, ending with a newline. Texts other than
// names (reasons quoting a path) get U+FFFD for invalid bytes.
void PrintJson(std::ostream& out, const TJson& document);

// {"name": …, "reason": …}: a file that failed, with why.
TJson FailureJson(std::string_view name, const std::string& reason);

// [{"name": …}, …]: each name an object of its own, where its _base64 field can go.
TJson NamesJson(const std::vector<std::string>& names);

bool IsValidUtf8(std::string_view bytes);
std::string Base64(std::string_view bytes);
std::string Hex32(uint32_t value); // eight upper-case hex digits

} // namespace korvane::cli
