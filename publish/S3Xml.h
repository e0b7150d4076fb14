#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The parts of S3's XML answers the client reads, parsed with expat.

struct TS3Object {
    std::string Key;
    uint64_t Size = 0;
    std::string ETag; // without quotes
};

struct TS3ListPage {
    std::vector<TS3Object> Objects;
    bool Truncated = false;
    std::string NextToken;
};

// A ListObjectsV2 answer. Raises std::runtime_error for a body that is not one.
TS3ListPage ParseListPage(std::string_view xml);

// The text of the first element named name anywhere in xml; "" when there is none or the
// body is not XML (error bodies of proxies).
std::string XmlElementText(std::string_view xml, std::string_view name);

} // namespace korvane
