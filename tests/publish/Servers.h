// Real servers on 127.0.0.1 for the publish tests, started and stopped by the test itself.
#pragma once

#include "RequiredPart.h"
#include "common/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::test {

// A tool the test needs, under the one rule for missing parts.
#define KORVANE_REQUIRE_TOOL(path)                                                                 \
    KORVANE_REQUIRE_PART(::access(path, X_OK) != 0,                                                \
                         std::string(path) + " is missing (scripts/install-deps.sh installs it)")

inline int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

inline bool CanConnect(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

// Tag: the child's standard output goes to a pipe the test reads.
struct TPipeOut {};
inline constexpr TPipeOut PipeOut{};

// A child process with its arguments as given (no shell), stopped when this ends. Its output
// goes to a file, or to a pipe (PipeOut) read with ReadLine and ReadAll.
class TChild {
public:
    explicit TChild(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
        Start(args, output.c_str(), -1);
    }
    TChild(const std::vector<std::string>& args, TPipeOut) {
        int out[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        Start(args, nullptr, out[1]);
        ::close(out[1]);
        FOut = out[0];
    }
    ~TChild() {
        Stop();
        if (FOut >= 0)
            ::close(FOut);
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    // The exit status, waiting for it.
    int Wait() {
        if (FPid <= 0)
            return FStatus;
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FPid = -1;
        FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return FStatus;
    }
    void Stop() {
        if (FPid > 0) {
            ::kill(-FPid, SIGTERM);
            Wait();
        }
    }
    // Everything up to the end of its output (PipeOut).
    std::string ReadAll() {
        std::string text;
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(FOut, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }
    std::string ReadLine() {
        std::string line;
        char c;
        while (::read(FOut, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

private:
    void Start(const std::vector<std::string>& args, const char* output, int pipeOut) {
        FPid = ::fork();
        if (FPid < 0)
            throw std::runtime_error("fork failed");
        if (FPid == 0) {
            ::setpgid(0, 0);
            if (pipeOut >= 0) {
                ::dup2(pipeOut, STDOUT_FILENO);
            } else {
                std::FILE* out = std::freopen(output, "w", stdout);
                (void)out;
                ::dup2(STDOUT_FILENO, STDERR_FILENO);
            }
            std::vector<char*> argv;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }

    pid_t FPid = -1;
    int FStatus = -1;
    int FOut = -1;
};

// Output and exit status of a command run to its end.
inline std::pair<int, std::string> RunCommand(const std::vector<std::string>& args) {
    TChild child(args, PipeOut);
    std::string out = child.ReadAll();
    return {child.Wait(), out};
}

// python3 -m http.server serving a folder (links followed, as a web server configured for
// the releases layout does).
class THttpServer {
public:
    explicit THttpServer(const std::string& root)
        : FPort(FreePort()), FChild({"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1",
                                     "--directory", root, std::to_string(FPort)}) {
        for (int i = 0; i < 100 && !CanConnect(FPort); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string Url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(FPort) + "/" + path;
    }

private:
    int FPort;
    TChild FChild;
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
        for (int i = 0; i < 100 && !CanConnect(FPort); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
