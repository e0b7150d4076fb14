// A throw-away S3 API server (s3rver) on 127.0.0.1 for the tests, boto3 as the independent
// client that checks what Korvane stored, and the cutting proxy.
#pragma once

#include "Servers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvane::test {

inline const std::string Bucket = "games";

inline std::string S3rverPath() {
    if (const char* path = std::getenv("KORVANE_S3RVER"))
        return path;
    return "/opt/korvane-test/s3rver/node_modules/.bin/s3rver";
}

inline std::string TestScript(const char* name) {
    return std::string(KORVANE_S3_TEST_DIR) + "/" + name;
}

// s3rver with the bucket "games", its keys in the environment as a user's would be.
class TS3Server {
public:
    TS3Server() {
        FPort = FreePort();
        // Its continuation tokens are DES-encrypted, which Node's OpenSSL 3 keeps as legacy.
        ::setenv("NODE_OPTIONS", "--openssl-legacy-provider", 1);
        FServer.emplace(std::vector<std::string>{S3rverPath(), "-d", FData.Path(), "-a",
                                                 "127.0.0.1", "-p", std::to_string(FPort),
                                                 "--configure-bucket", Bucket, "-s"});
        for (int i = 0; i < 200 && !CanConnect(FPort); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!CanConnect(FPort))
            throw std::runtime_error("s3rver did not come up");
        ::setenv("AWS_ACCESS_KEY_ID", "S3RVER", 1);
        ::setenv("AWS_SECRET_ACCESS_KEY", "S3RVER", 1);
        ::unsetenv("AWS_SESSION_TOKEN");
        ::setenv("AWS_REGION", "us-east-1", 1);
    }
    int Port() const { return FPort; }
    std::string Endpoint() const { return "http://127.0.0.1:" + std::to_string(FPort); }
    // What clients read: the bucket's HTTP address (anonymous GETs).
    std::string HttpUrl(const std::string& prefix) const {
        return Endpoint() + "/" + Bucket + "/" + prefix;
    }

    // boto3's view of every object below prefix.
    nlohmann::json Dump(const std::string& prefix) const {
        const auto [status, out] = RunCommand(
            {"/usr/bin/python3", TestScript("s3_check.py"), Endpoint(), Bucket, prefix, "dump"});
        if (status != 0)
            throw std::runtime_error("s3_check.py failed");
        return nlohmann::json::parse(out);
    }

private:
    TempDir FData;
    int FPort = 0;
    std::optional<TChild> FServer;
};

// A proxy in front of the server that drops the first cuts connections after bytes sent, or
// answers them 503, or stalls them (cut_proxy.py).
class TCutProxy {
public:
    TCutProxy(int targetPort, int cuts, int bytes, const std::string& mode = "cut")
        : FChild({"/usr/bin/python3", TestScript("cut_proxy.py"), std::to_string(targetPort),
                  std::to_string(cuts), std::to_string(bytes), mode},
                 PipeOut) {
        FPort = std::stoi(FChild.ReadLine());
    }
    std::string Endpoint() const { return "http://127.0.0.1:" + std::to_string(FPort); }

private:
    TChild FChild;
    int FPort = 0;
};

// s3rver, Python and boto3, under the one rule for missing parts.
inline bool S3PartsMissing(std::string& why) {
    if (::access(S3rverPath().c_str(), X_OK) != 0)
        why = "s3rver is not installed at " + S3rverPath() + " (scripts/install-deps.sh)";
    else if (RunCommand({"/usr/bin/python3", "-c", "import boto3"}).first != 0)
        why = "python3-boto3 is not installed (scripts/install-deps.sh)";
    return !why.empty();
}

#define KORVANE_REQUIRE_S3()                                                                       \
    do {                                                                                           \
        std::string why_;                                                                          \
        const bool missing_ = ::korvane::test::S3PartsMissing(why_);                               \
        KORVANE_REQUIRE_PART(missing_, why_);                                                      \
    } while (false)

} // namespace korvane::test
