/*
 * Tests the S3 client against local servers. URL and query encoding are checked as pure functions,
 * and signing is checked by a Python script. Uploads, listings, reads and deletes are checked
 * against an S3 API server whose Dump reports, per key, what it stored: md5, etag, size, crc32 and
 * cache control. S3ClientTest starts a fresh server per test in SetUp, and each test changes
 * Settings before it builds a TS3Client. TS3Counters, handed to a client, count requests by kind
 * and retries. TCutProxy, placed between client and server, cuts, fails or stalls connections so
 * retries can be checked.
 */
#include "S3Server.h"

#include "publish/Digest.h"
#include "publish/S3Client.h"
#include "publish/S3Url.h"

#include <gtest/gtest.h>

#include <set>

namespace korvane::test {
namespace {

// Formats zlib's CRC-32 as eight zero-padded lower-case hex digits (nine chars with the
// terminator), the form the server dump reports as crc32; e.g. a CRC of 0x1a2b gives "00001a2b".
std::string ZlibCrcHex(const std::string& bytes) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", ZlibCrc(bytes));
    return text;
}

TEST(S3Url, KeysAndQueriesAreEncodedTheWaySigV4SignsThem) {
    // '-', '_', '.', '~' and '/' stay as they are; space, '+', '=', '%' and each UTF-8 byte become
    // %XX in upper-case hex, so é becomes %C3%A9.
    EXPECT_EQ(S3EncodeKey("a b/c+d~e_f.g-h/caf\xC3\xA9=%"), "a%20b/c%2Bd~e_f.g-h/caf%C3%A9%3D%25");
    // Sorted by name, '+', '/' and '=' of a continuation token encoded with upper-case hex.
    EXPECT_EQ(S3Query({{"prefix", "x/"}, {"continuation-token", "1a+/b=="}, {"list-type", "2"}}),
              "continuation-token=1a%2B%2Fb%3D%3D&list-type=2&prefix=x%2F");
    // A parameter with an empty value still keeps its '='.
    EXPECT_EQ(S3Query({{"uploads", ""}}), "uploads=");
}

TEST(S3Url, DestinationsAndBucketNames) {
    // A plain path is not an S3 destination: the result is empty, not an exception.
    EXPECT_FALSE(ParseS3Url("/srv/www"));
    const auto location = ParseS3Url("s3://games/live/eu");
    ASSERT_TRUE(location);
    EXPECT_EQ(location->Bucket, "games");
    // The prefix gains a trailing '/' so keys joined to it land below that folder; with no path it
    // stays empty.
    EXPECT_EQ(location->Prefix, "live/eu/");
    EXPECT_EQ(ParseS3Url("s3://games")->Prefix, "");
    // A name that would change the host or the path the request goes to.
    for (const char* bad :
         {"s3://evil.com@x/p", "s3://Games/p", "s3://a/p", "s3://ga..mes/p", "s3://games?x=1/p",
          "s3:///p", "s3://games/../other/", "s3://games/a//b/", "s3://games/./a/"})
        EXPECT_THROW(ParseS3Url(bad), std::invalid_argument) << bad;
}

// s3rver does not check signatures: botocore, the AWS SDK's own signer, checks every kind of
// request we send, with a session token, a region other than the default, awkward keys and a
// continuation token holding '+', '/' and '='.
TEST(S3Signature, EveryKindOfRequestIsSignedTheWayAwsChecksIt) {
    KORVANE_REQUIRE_S3();
    // The script's first output line is its port, read by ReadLine below to build the endpoint.
    TChild server({"/usr/bin/python3", TestScript("sigv4_server.py"), "AKIDEXAMPLE",
                   "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "eu-central-1"},
                  PipeOut);
    TS3Settings settings;
    settings.Endpoint = "http://127.0.0.1:" + server.ReadLine();
    settings.Region = "eu-central-1";
    settings.Credentials = {"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY",
                            "FwoGZXIvYXdzE+token/with=chars"};
    // One attempt, so a rejected signature fails at once instead of being retried.
    settings.Attempts = 1;
    TempDir files;
    WriteFile(files / "a", SampleBytes(300, 9));
    const auto digest = DigestFile(files / "a");
    const std::string key = "dir/caf\xC3\xA9 a+b~=&.lzma";
    const TS3PutOptions put{"no-cache", "application/octet-stream", digest->Crc32,
                            digest->Md5Base64};
    {
        TS3Client client(settings, Bucket);
        EXPECT_NO_THROW(client.PutFile(key, files / "a", put));
        EXPECT_NO_THROW(client.PutBytes("patchlist.xml", "<patchlist/>",
                                        {"no-cache", "application/xml", {}, {}}));
        // A page size of 1 with a continuation token holding '+', '/' and '=' puts those
        // characters into the signed query.
        EXPECT_NO_THROW(client.ListPage("dir/", "1a+/b==", 1));
        EXPECT_NO_THROW(client.Head(key));
        EXPECT_NO_THROW(client.Get(key));
        EXPECT_NO_THROW(client.Delete(key));
    }
    // A 300-byte file above a 100-byte threshold goes up in 128-byte parts: 128, 128 and 44,
    // between a create and a complete request.
    settings.MultipartThreshold = 100;
    settings.PartSize = 128;
    {
        TS3Client client(settings, Bucket);
        EXPECT_NO_THROW(client.PutFile(key, files / "a", put)); // create, 3 parts, complete
    }
    // The control: the checker does catch a wrong signature.
    settings.Credentials.SecretKey = "wrong";
    // Same settings with a wrong secret, and still one attempt, so the 403 comes from the first
    // answer.
    TS3Client client(settings, Bucket);
    try {
        client.Get(key);
        ADD_FAILURE() << "a wrong signature passed";
    } catch (const ES3Error& e) {
        EXPECT_EQ(e.Status, 403);
    }
}

class S3ClientTest : public ::testing::Test {
protected:
    // KORVANE_REQUIRE_S3 runs first, so a skipped or failed test never starts a server.
    void SetUp() override {
        KORVANE_REQUIRE_S3();
        Server.emplace();
        Settings.Endpoint = Server->Endpoint();
        Settings.Credentials = S3CredentialsFromEnvironment();
    }
    // Optional so a server exists only once the requirement check has passed.
    std::optional<TS3Server> Server;
    TS3Settings Settings;
    TS3Counters Counters;
    TempDir Files;
};

// Keys S3 and curl treat differently, uploaded, listed a page of one at a time, read back
// by boto3 and by our client, and deleted.
TEST_F(S3ClientTest, AwkwardKeysGoUpListPagedAndComeBack) {
    // Keys with spaces, '+', '~', UTF-8, deep folders, '=', '&', ';' and a literal "%41" that must
    // stay as written.
    const std::vector<std::string> keys = {"p/plain.lzma",
                                           "p/with space/a b.lzma",
                                           "p/plus+sign.lzma",
                                           "p/tilde~name.lzma",
                                           "p/caf\xC3\xA9/\xC3\x9C"
                                           "ber \xC3\x9F.lzma",
                                           "p/a/b/c/d/e/f/g/h/deep.lzma",
                                           "p/eq=amp&semi;.lzma",
                                           "p/percent%41.lzma"};
    TS3Client client(Settings, Bucket, &Counters);
    std::map<std::string, TFileDigest> sent;
    std::map<std::string, std::string> paths;
    // Each seed gives a different size and content: 1000 + seed * 37 bytes, so 1037, then 1074,
    // and so on.
    uint32_t seed = 1;
    for (const auto& key : keys) {
        const std::string path = Files / std::to_string(seed);
        WriteFile(path, SampleBytes(1000 + seed * 37, seed));
        ++seed;
        const auto digest = DigestFile(path);
        ASSERT_TRUE(digest);
        client.PutFile(
            key, path,
            {"max-age=60", "application/octet-stream", digest->Crc32, digest->Md5Base64});
        sent[key] = *digest;
        paths[key] = path;
    }

    // Dump reads the server's own view, independent of our client's listing.
    const auto seen = Server->Dump("p/");
    ASSERT_EQ(seen.size(), keys.size());
    for (const auto& [key, digest] : sent) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(seen.contains(key));
        EXPECT_EQ(seen[key]["md5"], digest.Md5Hex);
        // For an object sent in one request, S3's ETag is the plain MD5 hex.
        EXPECT_EQ(seen[key]["etag"], digest.Md5Hex);
        EXPECT_EQ(seen[key]["size"], digest.Size);
        // The CRC is recomputed with zlib from the file itself, not taken from the digest sent.
        EXPECT_EQ(seen[key]["crc32"], ZlibCrcHex(ReadFile(paths[key])));
        EXPECT_EQ(seen[key]["cache_control"], "max-age=60");
    }

    // Counters are cumulative, so the List count is taken as a difference: with pages of one,
    // eight keys cost eight List requests.
    const uint64_t listsBefore = Counters.Sent[size_t(TS3Request::List)];
    const auto listed = client.List("p/", 1);
    EXPECT_EQ(Counters.Sent[size_t(TS3Request::List)] - listsBefore, keys.size());
    std::set<std::string> listedKeys;
    for (const auto& object : listed) {
        listedKeys.insert(object.Key);
        EXPECT_EQ(object.ETag, sent[object.Key].Md5Hex);
        EXPECT_EQ(object.Size, sent[object.Key].Size);
    }
    EXPECT_EQ(listedKeys, std::set<std::string>(keys.begin(), keys.end()));

    // keys[4] is the UTF-8 key inside a UTF-8 folder.
    const auto head = client.Head(keys[4]);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->Size, sent[keys[4]].Size);
    EXPECT_EQ(head->CacheControl, "max-age=60");
    const auto body = client.Get(keys[4]);
    ASSERT_TRUE(body);
    EXPECT_EQ(DigestBytes(*body).Md5Hex, sent[keys[4]].Md5Hex);

    for (const auto& key : keys)
        client.Delete(key);
    EXPECT_TRUE(Server->Dump("p/").empty());
    // A missing key makes Head and Get return an empty result rather than throw.
    EXPECT_FALSE(client.Head(keys[0]));
    EXPECT_FALSE(client.Get(keys[0]));
    // None of the requests above needed a second try.
    EXPECT_EQ(Counters.Retries, 0u);
}

TEST_F(S3ClientTest, LargeFilesGoUpInPartsWithTheirCrcInTheMetadata) {
    // 12 MiB + 123 bytes is above the 6 MiB threshold; in 5 MiB parts it splits into 5, 5 and 2
    // MiB + 123, so 3 parts plus create and complete make 5 Multipart requests.
    Settings.MultipartThreshold = 6 << 20;
    Settings.PartSize = 5 << 20; // S3's smallest part
    const std::string path = Files / "big";
    WriteFile(path, SampleBytes((12 << 20) + 123, 7));
    const auto digest = DigestFile(path);
    TS3Client client(Settings, Bucket, &Counters);
    // Only the CRC is passed; the MD5 slot stays empty for this upload.
    client.PutFile("big/one.lzma", path,
                   {"no-cache", "application/octet-stream", digest->Crc32, {}});
    EXPECT_EQ(Counters.Sent[size_t(TS3Request::Multipart)], 5u); // create, 3 parts, complete
    EXPECT_EQ(Counters.Sent[size_t(TS3Request::Put)], 0u);

    const auto seen = Server->Dump("big/");
    ASSERT_TRUE(seen.contains("big/one.lzma"));
    EXPECT_EQ(seen["big/one.lzma"]["md5"], digest->Md5Hex);
    EXPECT_EQ(seen["big/one.lzma"]["size"], digest->Size);
    const auto head = client.Head("big/one.lzma");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->Crc32, seen["big/one.lzma"]["crc32"]);
    EXPECT_EQ(seen["big/one.lzma"]["crc32"], ZlibCrcHex(ReadFile(path)));

    // AWS's ETag of this upload, which an unchanged check compares without a request.
    const auto [status, etag] =
        RunCommand({"/usr/bin/python3", "-c",
                    "import hashlib,sys; d=open(sys.argv[1],'rb').read(); n=5<<20; "
                    "p=[hashlib.md5(d[i:i+n]).digest() for i in range(0,len(d),n)]; "
                    "print(hashlib.md5(b''.join(p)).hexdigest()+'-'+str(len(p)),end='')",
                    path});
    // The script's ETag is the MD5 of the concatenated binary MD5s of each 5 MiB part, then '-'
    // and the part count, here "-3"; DigestFile given the same part size must match it.
    EXPECT_EQ(DigestFile(path, 5 << 20)->MultipartETag, etag);
}

// Connections cut in the middle of the body: the client sends again, and the object is whole.
TEST_F(S3ClientTest, CutConnectionsAreRetried) {
    TCutProxy proxy(Server->Port(), 3, 100000);
    Settings.Endpoint = proxy.Endpoint();
    const std::string path = Files / "cut";
    WriteFile(path, SampleBytes(1 << 20, 3));
    const auto digest = DigestFile(path);
    TS3Client client(Settings, Bucket, &Counters);
    // An empty content type is allowed; the test expects exactly three retries and an object whose
    // MD5 matches the file.
    client.PutFile("cut/a.lzma", path, {"no-cache", "", digest->Crc32, digest->Md5Base64});
    EXPECT_EQ(Counters.Retries, 3u);
    const auto seen = Server->Dump("cut/");
    EXPECT_EQ(seen["cut/a.lzma"]["md5"], digest->Md5Hex);
}

// An overloaded server (503) and a silent one (nothing for longer than the stall limit): the
// request goes again, and the answer of the next connection counts.
TEST_F(S3ClientTest, ServerErrorsAndStalledTransfersAreRetried) {
    // Uploaded straight to the server, not through the proxy, so the listing has exactly one key
    // to find.
    TS3Client(Settings, Bucket).PutBytes("r/a.lzma", "bytes", {});
    for (const char* mode : {"503", "stall"}) {
        SCOPED_TRACE(mode);
        TCutProxy proxy(Server->Port(), 2, 0, mode);
        TS3Settings settings = Settings;
        settings.Endpoint = proxy.Endpoint();
        // A one-second stall limit keeps the "stall" case short; each mode uses its own proxy and
        // counters, so the two retries are counted per mode.
        settings.StallSeconds = 1;
        TS3Counters counters;
        TS3Client client(settings, Bucket, &counters);
        const auto listed = client.List("r/");
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].Key, "r/a.lzma");
        EXPECT_EQ(counters.Retries, 2u);
    }
}

TEST_F(S3ClientTest, WrongKeysFailWithoutNamingThem) {
    // s3rver does not check SigV4 signatures, only that it knows the key.
    Settings.Credentials = {"NOBODY4c3b2a", "not-the-secret-9f8e7d", ""};
    TS3Client client(Settings, Bucket, &Counters);
    try {
        client.PutBytes("k", "bytes", {}); // s3rver lets anyone read
        FAIL() << "a wrong key was accepted";
    } catch (const ES3Error& e) {
        EXPECT_EQ(e.Status, 403);
        // The server's error code must reach the message, while neither credential fragment may.
        EXPECT_NE(std::string(e.what()).find("InvalidAccessKeyId"), std::string::npos);
        for (const char* secret : {"9f8e7d", "4c3b2a"})
            EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace korvane::test
