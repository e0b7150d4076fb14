/*
 * Talks to S3 or a compatible store through one libcurl handle that the client reuses for every
 * request. Each operation fills a TRequest, and Perform sends it through Send, retrying with
 * jittered waits. Send sets the handle up afresh, signs the request with SigV4, and collects a
 * bounded body and lower-cased headers. Unwanted statuses become an ES3Error through Fail, with
 * shortened text and the credentials cut out. Files above MultipartThreshold go up in parts,
 * others and byte strings in one PUT, and listings follow continuation tokens with guards against
 * a server that never ends.
 */
#include "publish/S3Client.h"

#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/WholeNumber.h"
#include "publish/CurlSetup.h"
#include "publish/Digest.h"
#include "publish/S3Url.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace korvane {

namespace {

// An unset variable reads as empty, so callers cannot tell it from one set to nothing.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The SHA-256 of no bytes, which every request without a body signs.
constexpr const char* EmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Owns the curl header list and frees it on every way out of Send. When an append fails, the old
// list stays owned and bad_alloc is thrown.
struct THeaderList {
    curl_slist* List = nullptr;
    ~THeaderList() { curl_slist_free_all(List); }
    void Add(const std::string& line) {
        curl_slist* next = curl_slist_append(List, line.c_str());
        if (!next)
            throw std::bad_alloc();
        List = next;
    }
};

// An answer's body, up to a bound: a server cannot make the client hold more.
struct TBodySink {
    std::string* Body;
    uint64_t Max;
    bool Over = false;
};

// curl passes size*count bytes per call, and answering with fewer makes it end the transfer with
// an error, which Send reports through Over. With Max at 1 MiB, a body of exactly 1 MiB is kept,
// but the chunk that would take it one byte past that is refused.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto& sink = *static_cast<TBodySink*>(user);
    if (sink.Body->size() + size * count > sink.Max) {
        sink.Over = true;
        return 0;
    }
    sink.Body->append(data, size * count);
    return size * count;
}

// Longest continuation token taken: S3's are a few hundred characters.
constexpr size_t MaxTokenLength = 4096;

// HTTP statuses worth another attempt are any 5xx, 429 and 408; every other status goes back to
// the caller after one try.
bool Retryable(long status) {
    return status >= 500 || status == 429 || status == 408;
}

// Goes through unsigned char, as std::tolower requires for bytes above 0x7F.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Drops the CR LF ending each header line and the spaces around the value; tabs stay.
std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    return text.substr(start);
}

} // namespace

TS3Credentials S3CredentialsFromEnvironment() {
    TS3Credentials credentials{Environment("AWS_ACCESS_KEY_ID"),
                               Environment("AWS_SECRET_ACCESS_KEY"),
                               Environment("AWS_SESSION_TOKEN")};
    // The session token may be empty; the two keys may not.
    if (credentials.AccessKey.empty())
        throw std::runtime_error("AWS_ACCESS_KEY_ID is not set");
    if (credentials.SecretKey.empty())
        throw std::runtime_error("AWS_SECRET_ACCESS_KEY is not set");
    return credentials;
}

std::string S3RegionFromEnvironment() {
    // AWS_REGION wins over AWS_DEFAULT_REGION; with neither set, us-east-1 is used.
    for (const char* name : {"AWS_REGION", "AWS_DEFAULT_REGION"})
        if (std::string region = Environment(name); !region.empty())
            return region;
    return "us-east-1";
}

void CheckS3Endpoint(const std::string& endpoint) {
    const bool scheme = endpoint.rfind("http://", 0) == 0 || endpoint.rfind("https://", 0) == 0;
    const bool plain = std::none_of(endpoint.begin(), endpoint.end(), [](unsigned char c) {
        return c <= ' ' || c == '?' || c == '#' || c == '@' || c >= 0x7F;
    });
    if (!scheme || !plain)
        throw std::invalid_argument("--endpoint must be an http:// or https:// address, not '" +
                                    endpoint + "'");
}

// Fd, when 0 or more, sends Length bytes of that file from Offset. Otherwise Body is sent, for PUT
// and POST only. MaxAnswer defaults to 1 MiB.
struct TS3Client::TRequest {
    const char* Method = "GET";
    TS3Request Kind = TS3Request::Get;
    std::string Key;
    std::string Query;
    std::vector<std::string> Headers;
    const std::string* Body = nullptr; // POST or PUT of bytes
    int Fd = -1;                       // PUT from a file: Length bytes from Offset
    uint64_t Offset = 0;
    uint64_t Length = 0;
    uint64_t MaxAnswer = uint64_t(1) << 20; // bytes of the answer's body kept at most
};

// Status is the HTTP code, or a curl error code negated when the transfer itself failed, in which
// case Body holds the error text.
struct TS3Client::TResponse {
    long Status = 0;
    std::string Body;
    std::map<std::string, std::string> Headers; // names in lower case
};

TS3Client::TS3Client(const TS3Settings& settings, std::string bucket, TS3Counters* counters)
    : FSettings(settings), FBucket(std::move(bucket)), FCounters(counters) {
    CurlGlobalInit();
    if (FSettings.Endpoint.empty()) {
        FBase = "https://" + FBucket + ".s3." + FSettings.Region + ".amazonaws.com/";
    } else {
        std::string endpoint = FSettings.Endpoint;
        while (!endpoint.empty() && endpoint.back() == '/')
            endpoint.pop_back();
        FBase = endpoint + "/" + FBucket + "/";
    }
    FCurl = curl_easy_init();
    if (!FCurl)
        throw std::runtime_error("cannot start libcurl");
}

TS3Client::~TS3Client() {
    curl_easy_cleanup(static_cast<CURL*>(FCurl));
}

std::string TS3Client::Url(const std::string& key, const std::string& query) const {
    std::string url = FBase + S3EncodeKey(key);
    if (key.empty() && !FSettings.Endpoint.empty())
        url.pop_back(); // path-style bucket requests go to /BUCKET
    if (!query.empty())
        url += "?" + query;
    return url;
}

namespace {

struct TFileBody {
    int Fd;
    uint64_t Offset;
    uint64_t Left;
};

size_t ReadFileBody(char* buffer, size_t size, size_t count, void* user) {
    auto& body = *static_cast<TFileBody*>(user);
    // Sends at most what curl's buffer holds and what is left of this part; returning 0 tells curl
    // the body is complete. pread reads at an explicit offset and leaves the descriptor's position
    // alone, so one descriptor serves every part of a multipart upload.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size * count, body.Left));
    if (want == 0)
        return 0;
    const ssize_t n = ::pread(body.Fd, buffer, want, static_cast<off_t>(body.Offset));
    if (n <= 0)
        return CURL_READFUNC_ABORT; // a file that shrank must not go up short
    body.Offset += static_cast<uint64_t>(n);
    body.Left -= static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
}

size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
    auto& headers = *static_cast<std::map<std::string, std::string>*>(user);
    const std::string line(data, size * count);
    // Each response's status line starts the map over, so after a 100 Continue only the final
    // response's headers remain. Lines without a colon, such as the blank end line, are skipped,
    // and a repeated name keeps its last value.
    if (line.rfind("HTTP/", 0) == 0)
        headers.clear(); // a new response (after 100 Continue)
    if (const size_t colon = line.find(':'); colon != std::string::npos)
        headers[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
    return size * count;
}

} // namespace

TS3Client::TResponse TS3Client::Send(const TRequest& request) {
    CURL* curl = static_cast<CURL*>(FCurl);
    // Reset clears every option left from the previous request, so each option below must be set
    // again on every call.
    curl_easy_reset(curl); // keeps the connection
    TResponse response;
    const std::string url = Url(request.Key, request.Query);
    const std::string sigv4 = "aws:amz:" + FSettings.Region + ":s3";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // curl signs with AWS SigV4 for this region and the service s3, taking the access key and
    // secret key as user and password.
    curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, sigv4.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, FSettings.Credentials.AccessKey.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, FSettings.Credentials.SecretKey.c_str());
    TCurlSetup setup;
    setup.ConnectTimeout = FSettings.ConnectTimeoutSeconds;
    setup.StallSeconds = FSettings.StallSeconds;
    setup.CaFile = FSettings.CaFile;
    setup.Stop = FSettings.Stop;
    SetUpCurl(curl, setup);
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L); // a key is a key, not a path to resolve
    TBodySink body{&response.Body, request.MaxAnswer};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // curl writes its error text here during curl_easy_perform, so the buffer must outlive that
    // call.
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.Headers);

    THeaderList headers;
    for (const auto& line : request.Headers)
        headers.Add(line);
    // curl 7.88 signs only a POST body itself: every request states its payload's hash.
    std::string payloadHash = EmptySha256;
    // The payload hash is UNSIGNED-PAYLOAD for a file streamed from a descriptor and the SHA-256
    // of the bytes for a PUT or POST from memory. GET, HEAD and DELETE sign the hash of nothing. A
    // POST without Body sends and signs an empty body.
    TFileBody fileBody{request.Fd, request.Offset, request.Length};
    const std::string method = request.Method;
    if (request.Fd >= 0) {
        payloadHash = "UNSIGNED-PAYLOAD"; // Content-MD5 still guards the bytes
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadFileBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, &fileBody);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.Length));
    } else if (request.Body && method == "PUT") {
        payloadHash = Sha256Hex(*request.Body);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.Body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.Body->size()));
    } else if (method == "POST") {
        static const std::string none;
        const std::string& body = request.Body ? *request.Body : none;
        payloadHash = Sha256Hex(body);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.Method);
    }
    headers.Add("x-amz-content-sha256: " + payloadHash);
    if (!FSettings.Credentials.SessionToken.empty())
        headers.Add("x-amz-security-token: " + FSettings.Credentials.SessionToken);
    // No "Expect:" or "Content-Type:" to drop curl's own: curl 7.88 would sign those headers
    // empty though it does not send them, and S3 would refuse the signature.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.List);

    // Counted once per attempt: Perform calls Send for each try, so retries show here too.
    if (FCounters)
        FCounters->Sent[size_t(request.Kind)].fetch_add(1, std::memory_order_relaxed);
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        // A failed transfer is returned, not thrown, so Perform can decide on a retry. The text
        // prefers the size limit, then an abort by a callback, reported as stopped, then curl's
        // own message.
        response.Status = -static_cast<long>(code);
        if (body.Over)
            response.Body =
                "the answer is larger than " + std::to_string(request.MaxAnswer) + " bytes";
        else if (code == CURLE_ABORTED_BY_CALLBACK)
            response.Body = "stopped";
        else
            response.Body = QuoteShort(*error ? error : curl_easy_strerror(code), 200);
        return response;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.Status);
    return response;
}

TS3Client::TResponse TS3Client::Perform(const TRequest& request) {
    thread_local std::minstd_rand random(std::random_device{}());
    // Tries up to Attempts times and returns the first answer not worth retrying, or the last one,
    // so the caller sees its HTTP status. A transport failure at that point throws ES3Error with
    // status 0 and redacted text. So does a stop seen after any answer, even a successful one.
    for (int attempt = 1;; ++attempt) {
        TResponse response = Send(request);
        const bool transport = response.Status < 0;
        const bool again = transport ? CurlRetryable(static_cast<CURLcode>(-response.Status))
                                     : Retryable(response.Status);
        const bool stopped = FSettings.Stop && FSettings.Stop();
        if (!again || attempt >= FSettings.Attempts || stopped) {
            if (transport || stopped)
                throw ES3Error(std::string(request.Method) + " " + Url(request.Key, "") + ": " +
                                   (transport ? Redacted(response.Body) : "stopped"),
                               0);
            return response;
        }
        if (FCounters)
            FCounters->Retries.fetch_add(1, std::memory_order_relaxed);
        // Full jitter: 0.2 s doubling per attempt, at most 5 s.
        const int ceiling = std::min(5000, 200 << std::min(attempt - 1, 5));
        // The wait is drawn from a quarter of the ceiling up to the ceiling, which doubles from
        // 200 ms. Attempt 1 waits 50 to 200 ms and attempt 3 waits 200 to 800 ms. From attempt 6
        // on, the 6400 ms step is capped at 5000, giving 1250 to 5000 ms.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(
                               std::uniform_int_distribution<int>(ceiling / 4, ceiling)(random));
        // Sleeps in 20 ms steps so a stop cuts the wait short; the next Send still runs, and its
        // answer is then thrown as stopped.
        while (std::chrono::steady_clock::now() < until && !(FSettings.Stop && FSettings.Stop()))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string TS3Client::Redacted(std::string text) const {
    // A server may echo the request: no key may reach a message, whole or in part.
    for (const std::string* secret :
         {&FSettings.Credentials.AccessKey, &FSettings.Credentials.SecretKey,
          &FSettings.Credentials.SessionToken}) {
        // An empty credential is skipped, since find of an empty string matches at 0 every time
        // and the loop would never end.
        if (secret->empty())
            continue;
        for (size_t at; (at = text.find(*secret)) != std::string::npos;)
            text.replace(at, secret->size(), "[key]");
    }
    return text;
}

void TS3Client::Fail(const char* method, const std::string& key, long status,
                     const std::string& body) const {
    // Builds e.g. "PUT archives/a.pak: HTTP 403", followed by the Code and Message elements of an
    // S3 error body, each redacted and shortened. An empty key shows as /. Never returns.
    std::string what =
        std::string(method) + " " + (key.empty() ? "/" : key) + ": HTTP " + std::to_string(status);
    // Only in short: an error page may be large, and what it says is the server's.
    if (const std::string code = XmlElementText(body, "Code"); !code.empty())
        what += " " + QuoteShort(Redacted(code), 60);
    if (const std::string message = XmlElementText(body, "Message"); !message.empty())
        what += ": " + QuoteShort(Redacted(message), 160);
    throw ES3Error(what, status);
}

TS3ListPage TS3Client::ListPage(const std::string& prefix, const std::string& token, int maxKeys) {
    TRequest request;
    request.Kind = TS3Request::List;
    std::vector<std::pair<std::string, std::string>> query{
        {"list-type", "2"}, {"max-keys", std::to_string(maxKeys)}, {"prefix", prefix}};
    if (!token.empty())
        query.emplace_back("continuation-token", token);
    request.Query = S3Query(std::move(query));
    request.MaxAnswer = uint64_t(16) << 20; // 1000 keys of 1024 bytes, with room
    const TResponse response = Perform(request);
    if (response.Status != 200)
        Fail("LIST", prefix, response.Status, response.Body);
    TS3ListPage page = ParseListPage(response.Body);
    // The token is sent back in the next query, so an oversized one is refused instead of being
    // repeated.
    if (page.NextToken.size() > MaxTokenLength)
        throw ES3Error("LIST " + prefix + ": the storage's continuation token is longer than " +
                           std::to_string(MaxTokenLength) + " bytes",
                       response.Status);
    return page;
}

std::vector<TS3Object> TS3Client::List(const std::string& prefix, int maxKeys) {
    std::vector<TS3Object> objects;
    std::string token;
    std::set<std::string> tokens;
    for (;;) {
        TS3ListPage page = ListPage(prefix, token, maxKeys);
        // Guards against a listing that never ends: a truncated page with no keys, a total above
        // MaxListedObjects, and a continuation token seen before each throw instead of asking
        // again.
        if (page.Truncated && page.Objects.empty())
            throw std::runtime_error("the storage's listing of " + Url(prefix, "") +
                                     " goes on with pages that hold no key");
        if (objects.size() + page.Objects.size() > FSettings.MaxListedObjects)
            throw std::runtime_error("the storage's listing of " + Url(prefix, "") +
                                     " holds more than " +
                                     std::to_string(FSettings.MaxListedObjects) + " objects");
        for (auto& object : page.Objects)
            objects.push_back(std::move(object));
        if (!page.Truncated)
            return objects;
        if (!tokens.insert(page.NextToken).second)
            throw std::runtime_error("the storage's listing repeats its continuation token");
        token = std::move(page.NextToken);
    }
}

namespace {

// Only the options that are set become headers, with the CRC-32 sent as lower-case hex metadata.
// Content-MD5 is left out when withMd5 is false, as for the multipart create request, which has no
// body for it to describe.
std::vector<std::string> PutHeaders(const TS3PutOptions& options, bool withMd5) {
    std::vector<std::string> headers;
    if (!options.CacheControl.empty())
        headers.push_back("Cache-Control: " + options.CacheControl);
    if (!options.ContentType.empty())
        headers.push_back("Content-Type: " + options.ContentType);
    if (options.Crc32)
        headers.push_back("x-amz-meta-crc32: " + Hex8(*options.Crc32, TLetterCase::Lower));
    if (withMd5 && !options.Md5Base64.empty())
        headers.push_back("Content-MD5: " + options.Md5Base64);
    return headers;
}

} // namespace

void TS3Client::PutFile(const std::string& key, const std::string& path,
                        const TS3PutOptions& options) {
    struct stat status {};
    // The size comes from the opened file: a file that grows afterwards is sent only up to this
    // size, and one that shrinks makes ReadFileBody abort the upload. Above MultipartThreshold the
    // same descriptor feeds the parts, and it is closed when this returns.
    TFd fd = OpenRegularFile(path, TLinks::Refuse, &status);
    const auto size = static_cast<uint64_t>(status.st_size);
    if (size > FSettings.MultipartThreshold) {
        PutMultipart(key, fd.Get(), size, options);
        return;
    }
    TRequest request;
    request.Method = "PUT";
    request.Kind = TS3Request::Put;
    request.Key = key;
    request.Headers = PutHeaders(options, true);
    request.Fd = fd.Get();
    request.Length = size;
    const TResponse response = Perform(request);
    if (response.Status != 200)
        Fail("PUT", key, response.Status, response.Body);
    if (FCounters)
        FCounters->BytesUp.fetch_add(size, std::memory_order_relaxed);
    if (OnSent)
        OnSent(size);
}

void TS3Client::PutBytes(const std::string& key, const std::string& bytes,
                         const TS3PutOptions& options) {
    TRequest request;
    request.Method = "PUT";
    request.Kind = TS3Request::Put;
    request.Key = key;
    TS3PutOptions withMd5 = options;
    if (withMd5.Md5Base64.empty())
        withMd5.Md5Base64 = DigestBytes(bytes).Md5Base64;
    request.Headers = PutHeaders(withMd5, true);
    request.Body = &bytes;
    const TResponse response = Perform(request);
    if (response.Status != 200)
        Fail("PUT", key, response.Status, response.Body);
    if (FCounters)
        FCounters->BytesUp.fetch_add(bytes.size(), std::memory_order_relaxed);
    if (OnSent)
        OnSent(bytes.size());
}

void TS3Client::PutMultipart(const std::string& key, int fd, uint64_t size,
                             const TS3PutOptions& options) {
    TRequest create;
    create.Method = "POST";
    create.Kind = TS3Request::Multipart;
    create.Key = key;
    create.Query = S3Query({{"uploads", ""}});
    create.Headers = PutHeaders(options, false);
    const TResponse created = Perform(create);
    // Without an UploadId there is nothing to add parts to or to abort, so Fail throws before the
    // try below and no abort is sent.
    const std::string uploadId = XmlElementText(created.Body, "UploadId");
    if (created.Status != 200 || uploadId.empty())
        Fail("POST", key, created.Status, created.Body);

    // Aborts the upload so its parts are dropped. Its own failure is swallowed, so the error that
    // led here is the one rethrown.
    auto abort = [&] {
        TRequest request;
        request.Method = "DELETE";
        request.Kind = TS3Request::Multipart;
        request.Key = key;
        request.Query = S3Query({{"uploadId", uploadId}});
        try {
            Perform(request);
        } catch (const std::exception&) {
            // The storage's lifecycle rule removes what is left.
        }
    };
    try {
        std::string complete = "<CompleteMultipartUpload>";
        // A PartSize of 0 is taken as 1. Parts are numbered from 1 in file order: 25 MiB with 10
        // MiB parts sends parts 1 to 3 of 10, 10 and 5 MiB, each from its own offset of the same
        // file.
        const uint64_t partSize = std::max<uint64_t>(FSettings.PartSize, 1);
        int number = 1;
        for (uint64_t offset = 0; offset < size; offset += partSize, ++number) {
            TRequest part;
            part.Method = "PUT";
            part.Kind = TS3Request::Multipart;
            part.Key = key;
            part.Query = S3Query({{"partNumber", std::to_string(number)}, {"uploadId", uploadId}});
            part.Fd = fd;
            part.Offset = offset;
            part.Length = std::min(partSize, size - offset);
            const TResponse response = Perform(part);
            const auto etag = response.Headers.find("etag");
            if (response.Status != 200 || etag == response.Headers.end())
                Fail("PUT", key, response.Status, response.Body);
            // Each part's ETag header goes into the completion list exactly as received, paired
            // with its part number.
            complete += "<Part><PartNumber>" + std::to_string(number) + "</PartNumber><ETag>" +
                        etag->second + "</ETag></Part>";
            if (FCounters)
                FCounters->BytesUp.fetch_add(part.Length, std::memory_order_relaxed);
            if (OnSent)
                OnSent(part.Length);
        }
        complete += "</CompleteMultipartUpload>";
        TRequest finish;
        finish.Method = "POST";
        finish.Kind = TS3Request::Multipart;
        finish.Key = key;
        finish.Query = S3Query({{"uploadId", uploadId}});
        finish.Body = &complete;
        const TResponse response = Perform(finish);
        // S3 may answer 200 and still report an error in the body.
        if (response.Status != 200 || !XmlElementText(response.Body, "Code").empty())
            Fail("POST", key, response.Status, response.Body);
    } catch (...) {
        // Any failure after the create, a stop included, aborts the upload before the exception
        // goes on.
        abort();
        throw;
    }
}

std::optional<TS3Head> TS3Client::Head(const std::string& key) {
    TRequest request;
    request.Method = "HEAD";
    request.Kind = TS3Request::Head;
    request.Key = key;
    const TResponse response = Perform(request);
    if (response.Status == 404)
        return std::nullopt;
    if (response.Status != 200)
        Fail("HEAD", key, response.Status, response.Body);
    TS3Head head;
    auto header = [&](const char* name) {
        const auto it = response.Headers.find(name);
        return it == response.Headers.end() ? std::string() : it->second;
    };
    // A missing or unreadable Content-Length reads as 0. When the ETag starts with a quote, its
    // first and last characters are removed, so a quoted "9b2c" becomes 9b2c. x-amz-meta-crc32
    // comes back as the text PutHeaders stored.
    head.Size = ParseWhole<uint64_t>(header("content-length")).value_or(0);
    head.ETag = header("etag");
    if (head.ETag.size() >= 2 && head.ETag.front() == '"')
        head.ETag = head.ETag.substr(1, head.ETag.size() - 2);
    head.CacheControl = header("cache-control");
    head.Crc32 = header("x-amz-meta-crc32");
    return head;
}

std::optional<std::string> TS3Client::Get(const std::string& key, uint64_t maxBytes) {
    TRequest request;
    request.Kind = TS3Request::Get;
    request.Key = key;
    // maxBytes bounds the body: a larger object ends the transfer in CollectBody, and Perform
    // throws with a message naming the limit once it stops retrying.
    request.MaxAnswer = maxBytes;
    TResponse response = Perform(request);
    if (response.Status == 404)
        return std::nullopt;
    if (response.Status != 200)
        Fail("GET", key, response.Status, response.Body);
    return std::move(response.Body);
}

void TS3Client::Delete(const std::string& key) {
    TRequest request;
    request.Method = "DELETE";
    request.Kind = TS3Request::Delete;
    request.Key = key;
    const TResponse response = Perform(request);
    // 404 counts as done, so deleting a key that is already gone is not an error.
    if (response.Status != 204 && response.Status != 200 && response.Status != 404)
        Fail("DELETE", key, response.Status, response.Body);
}

} // namespace korvane
