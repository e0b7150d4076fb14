#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::regfile {

// The in-memory form of the store file: keys by path, each with typed values. Paths and
// names compare with ASCII letters folded, as the registry does; the spelling first used is
// the one kept.

struct Value {
    std::string name; // empty: the key's unnamed value
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct Key {
    std::string path;                    // "Software\Orrindale\Korvane"; empty for the root
    std::map<std::string, Value> values; // by folded name
};

class Hive {
public:
    // Path in canonical form (see CanonicalKeyPath). Null when the key does not exist; the
    // root always exists.
    const Key* Find(const std::string& path) const;
    // Finds or creates the key and every missing parent.
    Key& Ensure(const std::string& path);

    const std::map<std::string, Key>& Keys() const { return FKeys; }

private:
    std::map<std::string, Key> FKeys; // by folded path; holds the root once it has a value
};

std::string FoldCase(std::string_view text);

// Sub-key text as a caller gives it ("Software\Orrindale\Korvane\", one trailing backslash
// tolerated) to the stored form without it. Null for a malformed path: empty parts, or bytes
// the file cannot hold.
std::optional<std::string> CanonicalKeyPath(std::string_view subKey);
// Value names: empty for the unnamed value; false when the file cannot hold the name.
bool ValidValueName(std::string_view name);

// The file text. Parsing is all-or-nothing: any damage gives null.
std::optional<Hive> ParseHive(std::string_view text);
std::string FormatHive(const Hive& hive);

} // namespace korvane::regfile
