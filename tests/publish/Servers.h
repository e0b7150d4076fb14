// Real servers on 127.0.0.1 for the publish tests, started and stopped by the test itself.
#pragma once

#include "RequiredPart.h"
#include "TestServer.h"
#include "common/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace korvane::test {

// A tool the test needs, under the one rule for missing parts.
#define KORVANE_REQUIRE_TOOL(path)                                                                 \
    KORVANE_REQUIRE_PART(::access(path, X_OK) != 0,                                                \
                         std::string(path) + " is missing (scripts/install-deps.sh installs it)")

// python3 -m http.server serving a folder (links followed, as a web server configured for
// the releases layout does).
class THttpServer {
public:
    explicit THttpServer(const std::string& root)
        : FPort(FreePort()), FChild({"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1",
                                     "--directory", root, std::to_string(FPort)}) {
        WaitForPort(FPort, &FChild, std::chrono::seconds(5));
    }
    std::string Url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(FPort) + "/" + path;
    }

private:
    int FPort;
    TChild FChild;
};

// nginx with the http-level configuration given, its pid, logs and temporary files in a
// folder of its own; ready once each of ports (where its servers listen) takes connections.
class TNginx {
public:
    TNginx(const std::string& http, const std::vector<int>& ports) {
        const std::string run = FDir.Path();
        std::string conf = "daemon off;\nuser root;\npid " + run + "nginx.pid;\nerror_log " + run +
                           "error.log;\nevents {}\nhttp {\n  access_log off;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf += std::string("  ") + temp + "_temp_path " + run + ";\n";
        WriteFile(FDir / "nginx.conf", conf + http + "}\n");
        FChild = std::make_unique<TChild>(
            std::vector<std::string>{"/usr/sbin/nginx", "-c", FDir / "nginx.conf", "-p", run},
            FDir / "nginx.log");
        for (const int port : ports)
            for (int i = 0; i < 100 && !CanConnect(port); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Where the configuration may put caches and logs.
    const std::string& Dir() const { return FDir.Path(); }
    std::string ErrorLog() const { return ReadFile(FDir / "error.log"); }

private:
    TempDir FDir;
    std::unique_ptr<TChild> FChild;
};

// sshd on 127.0.0.1 with a throwaway host key and client key, for root (the test's user).
class TSshServer {
public:
    TSshServer() : FPort(FreePort()) {
        for (const char* key : {"host_key", "client_key"})
            std::system(("ssh-keygen -q -t ed25519 -N '' -f " + FDir / key).c_str());
        std::filesystem::copy_file(FDir / "client_key.pub", FDir / "authorized_keys");
        std::filesystem::create_directories("/run/sshd");
        // StrictModes off: the key file lies under the world-writable /tmp.
        FChild = std::make_unique<TChild>(
            std::vector<std::string>{"/usr/sbin/sshd", "-D", "-e", "-p", std::to_string(FPort),
                                     "-o", "ListenAddress=127.0.0.1", "-h", FDir / "host_key", "-o",
                                     "AuthorizedKeysFile=" + FDir / "authorized_keys", "-o",
                                     "StrictModes=no", "-o", "PasswordAuthentication=no", "-o",
                                     "PidFile=" + FDir / "sshd.pid"},
            FDir / "sshd.log");
        WaitForPort(FPort, FChild.get(), std::chrono::seconds(5));
    }
    // As --ssh-command takes it.
    std::string SshCommand() const {
        return "ssh -p " + std::to_string(FPort) + " -i " + FDir / "client_key" +
               " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes "
               "-o LogLevel=ERROR";
    }

private:
    TempDir FDir;
    int FPort;
    std::unique_ptr<TChild> FChild;
};

} // namespace korvane::test
