#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// What object storage compares an upload with: the MD5 (a single-part object's ETag) and the
// CRC-32 the client checks, from one read of the file.
struct TFileDigest {
    uint64_t Size = 0;
    std::string Md5Hex;    // lower-case, as in an ETag
    std::string Md5Base64; // as in Content-MD5
    uint32_t Crc32 = 0;
    // With a part size: the ETag S3 gives an upload in parts of that size (the MD5 of the
    // parts' MD5s, "-", the number of parts).
    std::string MultipartETag;
};

// nullopt when the file cannot be read. partSize 0: no MultipartETag.
std::optional<TFileDigest> DigestFile(const std::string& path, uint64_t partSize = 0);
TFileDigest DigestBytes(std::string_view bytes);

// Lower-case hex of the SHA-256 of bytes (a signed payload's x-amz-content-sha256).
std::string Sha256Hex(std::string_view bytes);

} // namespace korvane
