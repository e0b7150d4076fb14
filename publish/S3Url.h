#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// Where a patch set lives in object storage: s3://BUCKET/PREFIX. Prefix is empty or ends
// with '/'.
struct TS3Location {
    std::string Bucket;
    std::string Prefix;
};

// nullopt when text is not an s3:// address. Raises std::invalid_argument for one whose bucket
// name S3 would refuse (so that no name can reshape the request's address).
std::optional<TS3Location> ParseS3Url(std::string_view text);

// Bytes percent-encoded as S3 signs them: letters, digits and -_.~ stay, every other byte is
// %XX with upper-case hex. A key keeps its '/' so that it stays a path.
std::string S3EncodeKey(std::string_view key);
std::string S3EncodeComponent(std::string_view value);

// A query string the way the signature wants it on curl 7.88: names sorted, names and values
// percent-encoded, "name=" for a parameter without value. Empty when there are none.
std::string S3Query(std::vector<std::pair<std::string, std::string>> parameters);

} // namespace korvane
