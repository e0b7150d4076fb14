// The S3 client against servers that misbehave: listings that never end, error bodies that echo
// the request, answers without end, no server at all. Each ends in a clear error, soon, with
// little memory and no key in the message.
#include "S3Server.h"

#include "publish/S3Client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <sys/resource.h>

namespace korvane::test {
namespace {

// ru_maxrss is the peak resident size, in kilobytes on Linux; since it is a peak, a later
// difference shows only growth beyond the highest use so far.
long PeakKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Distinctive strings, so any of them leaking into an error message can be found by search.
const TS3Credentials Keys{"AKIDHOSTILETEST", "secretHOSTILEsecret", "tokenHOSTILEtoken"};

TEST(S3Hostile, EachServerEndsInAClearErrorWithoutKeys) {
    KORVANE_REQUIRE_PART(::access("/usr/bin/python3", X_OK) != 0,
                         "/usr/bin/python3 is missing (scripts/install-deps.sh installs it)");
    TChild server({"/usr/bin/python3", TestScript("hostile_s3.py")}, PipeOut);
    const std::string endpoint = "http://127.0.0.1:" + server.ReadLine();
    // An endpoint on this port is used as one where no server answers.
    const int closedPort = FreePort();
    struct TCase {
        std::string Endpoint;
        std::string Bucket;
        std::function<void(TS3Client&)> Call;
        std::string Says;
    };
    const auto list = [](TS3Client& client) { client.List("p/"); };
    // Says is a fragment each error message must contain; 16777216 is 16 MiB.
    const std::vector<TCase> cases = {
        {endpoint, "endless", list, "holds more than 5000 objects"},
        {endpoint, "emptypages", list, "goes on with pages that hold no key"},
        {endpoint, "cycle", list, "repeats its continuation token"},
        {endpoint, "echo", [](TS3Client& client) { client.Get("k"); },
         "GET k: HTTP 403 AccessDenied: "},
        {endpoint, "huge", [](TS3Client& client) { client.ListPage("p/", ""); },
         "the answer is larger than 16777216 bytes"},
        {"http://127.0.0.1:" + std::to_string(closedPort), "games",
         [](TS3Client& client) { client.Get("dir/k"); },
         "GET http://127.0.0.1:" + std::to_string(closedPort) + "/games/dir/k: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bucket);
        TS3Settings settings;
        settings.Endpoint = c.Endpoint;
        settings.Credentials = Keys;
        // Two attempts and a two-second stall limit keep each case well inside the ten seconds
        // checked below.
        settings.Attempts = 2;
        settings.StallSeconds = 2;
        // This cap is the 5000 the "endless" case's message names.
        settings.MaxListedObjects = 5000;
        TS3Client client(settings, c.Bucket);
        const auto start = std::chrono::steady_clock::now();
        const long before = PeakKb();
        std::string what;
        try {
            c.Call(client);
        } catch (const std::exception& error) {
            what = error.what();
        }
        EXPECT_NE(what.find(c.Says), std::string::npos) << what;
        EXPECT_LT(what.size(), 400u) << what;
        for (const std::string* secret : {&Keys.AccessKey, &Keys.SecretKey, &Keys.SessionToken})
            EXPECT_EQ(what.find(*secret), std::string::npos) << what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // Memory growth per case must stay under 100 MiB (100 * 1024 KB).
        EXPECT_LT(PeakKb() - before, 100 * 1024);
    }
}

TEST(S3Hostile, AStopEndsTheBackOffAndTheTransfer) {
    TS3Settings settings;
    settings.Endpoint = "http://127.0.0.1:" + std::to_string(FreePort()); // nobody answers
    settings.Credentials = Keys;
    // A hundred attempts against a dead port would back off for a long time; Stop turns true after
    // 300 ms, and the call must then throw within three seconds.
    settings.Attempts = 100;
    const auto start = std::chrono::steady_clock::now();
    settings.Stop = [&] {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
    };
    TS3Client client(settings, "games");
    EXPECT_THROW(client.Get("k"), ES3Error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

} // namespace
} // namespace korvane::test
