#pragma once

#include "publish/CurlSetup.h"
#include "publish/S3Xml.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvane {

// Keys from the environment only (AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN):
// they never pass through arguments, and no message ever holds them.
struct TS3Credentials {
    std::string AccessKey;
    std::string SecretKey;
    std::string SessionToken;
};

// Raises std::runtime_error naming the missing variable.
TS3Credentials S3CredentialsFromEnvironment();
// AWS_REGION, else AWS_DEFAULT_REGION, else us-east-1.
std::string S3RegionFromEnvironment();

struct TS3Settings {
    std::string Endpoint; // http(s)://HOST[:PORT] of a compatible service, path-style; "" for AWS
    std::string Region = "us-east-1";
    TS3Credentials Credentials;
    int Attempts = 6; // per request, with back-off between them
    long ConnectTimeoutSeconds = 10;
    long StallSeconds = 30; // a transfer that moves nothing this long is cut and tried again
    uint64_t MultipartThreshold = uint64_t(1)
                                  << 30; // larger files go up in parts (S3: 5 GiB at most in one)
    uint64_t PartSize = uint64_t(64) << 20;
    std::string CaFile;         // trusted CAs; "" for CURL_CA_BUNDLE, SSL_CERT_FILE or the system's
    std::function<bool()> Stop; // true: end the transfer and the back-off now (ES3Error)
    uint64_t MaxListedObjects = uint64_t(1) << 20; // List refuses a listing longer than this
};

// Raises std::invalid_argument for an endpoint that is not an http(s) address.
void CheckS3Endpoint(const std::string& endpoint);

// A request that failed for good: the HTTP status (0 for a transport failure) and S3's code.
class ES3Error : public std::runtime_error {
public:
    ES3Error(const std::string& what, long status) : std::runtime_error(what), Status(status) {}
    const long Status;
};

struct TS3PutOptions {
    std::string CacheControl;
    std::string ContentType = "application/octet-stream";
    std::optional<uint32_t> Crc32; // kept as x-amz-meta-crc32 (8 hex digits)
    std::string Md5Base64;         // Content-MD5: the server refuses a body that differs
};

struct TS3Head {
    uint64_t Size = 0;
    std::string ETag;
    std::string CacheControl;
    std::string Crc32; // x-amz-meta-crc32, "" when absent
};

// Requests by kind, to tell what a run sent.
enum class TS3Request { List, Put, Head, Get, Delete, Multipart, Count_ };
struct TS3Counters {
    std::array<std::atomic<uint64_t>, size_t(TS3Request::Count_)> Sent{};
    std::atomic<uint64_t> Retries{0};
    std::atomic<uint64_t> BytesUp{0};
};

// One connection's worth of S3: a curl handle kept between requests of one thread. Keys are
// raw bytes; the client percent-encodes them. Failed transfers (no answer, cut connection,
// timeout, 5xx, 429) are tried again after a growing pause.
class TS3Client {
public:
    TS3Client(const TS3Settings& settings, std::string bucket, TS3Counters* counters = nullptr);
    ~TS3Client();
    TS3Client(const TS3Client&) = delete;
    TS3Client& operator=(const TS3Client&) = delete;

    // One page of ListObjectsV2 below prefix, after token ("" for the first).
    TS3ListPage ListPage(const std::string& prefix, const std::string& token, int maxKeys = 1000);
    // Every object below prefix, following continuation tokens. A token seen before, a cut-off
    // page without keys and more than MaxListedObjects objects are refused: the listing would
    // never end.
    std::vector<TS3Object> List(const std::string& prefix, int maxKeys = 1000);

    // Uploads a file, in parts when it is larger than the threshold. The object appears whole
    // or not at all. Raises ES3Error, or EFOpenError when the file cannot be read.
    void PutFile(const std::string& key, const std::string& path, const TS3PutOptions& options);
    void PutBytes(const std::string& key, const std::string& bytes, const TS3PutOptions& options);
    std::optional<TS3Head> Head(const std::string& key);
    // An object of at most maxBytes (an index, a record; never an archive).
    std::optional<std::string> Get(const std::string& key, uint64_t maxBytes = MaxIndexBytes);
    void Delete(const std::string& key); // a missing key is no error

    // Bytes of a body the server took, after each request that sent one.
    std::function<void(uint64_t)> OnSent;

    struct TRequest;
    struct TResponse;

private:
    TResponse Perform(const TRequest& request);
    TResponse Send(const TRequest& request);
    void PutMultipart(const std::string& key, int fd, uint64_t size, const TS3PutOptions& options);
    std::string Url(const std::string& key, const std::string& query) const;
    std::string Redacted(std::string text) const;
    [[noreturn]] void Fail(const char* method, const std::string& key, long status,
                           const std::string& body) const;

    TS3Settings FSettings;
    std::string FBucket;
    std::string FBase; // up to and including the '/' before the key
    TS3Counters* FCounters;
    void* FCurl;
};

} // namespace korvane
