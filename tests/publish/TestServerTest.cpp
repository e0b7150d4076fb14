// The child processes the tests start end with the test, however it ends: a killed test leaves
// no server behind holding ctest's output pipe or a port.
#include "TestServer.h"
#include "common/TestFiles.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace korvane::test {
namespace {

using namespace std::chrono_literals;

// Gone, or a zombie nobody has reaped yet (it runs nothing and holds nothing).
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && line.substr(close + 2, 1) == "Z";
}

bool EndsWithin(pid_t pid, std::chrono::milliseconds watchdog) {
    const auto end = std::chrono::steady_clock::now() + watchdog;
    while (!Ended(pid) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    return Ended(pid);
}

TEST(TestServer, HandsOnTheStatusAndTheOutput) {
    struct TCase {
        std::vector<std::string> Args;
        int Status;
        std::string Out;
    };
    const TCase cases[] = {
        {{"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, 3, "out\n"},
        {{"/bin/sh", "-c", "kill -KILL $$"}, 128 + SIGKILL, ""},
        {{"/nonexistent/program"}, 127, ""},
    };
    for (const auto& c : cases) {
        const auto [status, out] = RunCommand(c.Args);
        EXPECT_EQ(status, c.Status) << c.Args[0];
        EXPECT_EQ(out, c.Out) << c.Args[0];
    }
    // Into a file: standard error too.
    TempDir dir;
    TChild child({"/bin/sh", "-c", "echo out; echo err >&2"}, dir / "log");
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(ReadFile(dir / "log"), "out\nerr\n");
}

TEST(TestServer, StopEndsWhatTheChildStarted) {
    TChild child({"/bin/sh", "-c", "sleep 60 & echo $!; wait"}, true);
    const pid_t sleeper = std::stoi(child.ReadLine());
    EXPECT_TRUE(child.Running());
    child.Stop();
    EXPECT_FALSE(child.Running());
    EXPECT_TRUE(EndsWithin(sleeper, 5s));
}

TEST(TestServer, AFreePortIsWaitedFor) {
    const int port = FreePort();
    EXPECT_FALSE(CanConnect(port));
    TChild server({"/usr/bin/python3", "-c",
                   "import socket, time\ns = socket.socket()\ns.bind(('127.0.0.1', " +
                       std::to_string(port) + "))\ntime.sleep(0.3)\ns.listen()\ntime.sleep(60)"});
    EXPECT_TRUE(WaitForPort(port, &server));
    // A server that ends before it listens is not waited for until the timeout.
    TChild failing({"/bin/sh", "-c", "exit 1"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitForPort(FreePort(), &failing, 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s); // watchdog
}

// A test killed with kill -9 while its server runs (here a shell and what it started, writing
// to the test's output as s3rver does): the reader of the test's output, as ctest is, meets
// the end of it at once instead of waiting for its timeout.
TEST(TestServer, ChildrenEndWithAKilledTest) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const std::vector<std::string> args{"/bin/sh", "-c", "sleep 60 & echo $$ $!; wait"};
    const pid_t test = ::fork();
    if (test == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        TChild server(args);
        ::pause();
        ::_exit(0);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const pid_t shell = std::stoi(line.substr(0, space));
    const pid_t sleeper = std::stoi(line.substr(space + 1));

    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    pollfd end{out[0], POLLIN, 0};
    ASSERT_EQ(::poll(&end, 1, 5000), 1) << "the test's output is still held";
    EXPECT_EQ(::read(out[0], &c, 1), 0);
    ::close(out[0]);
    EXPECT_TRUE(EndsWithin(shell, 5s));
    EXPECT_TRUE(EndsWithin(sleeper, 5s));
}

} // namespace
} // namespace korvane::test
