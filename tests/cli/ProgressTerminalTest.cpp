// The progress line as a user sees it: korvane-cli with a terminal as its standard error.
#include "CliTestUtil.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::cli::test {
namespace {

struct TTerminalRun {
    std::string Terminal; // everything written to the terminal (standard error)
    std::string Out;      // standard output, a pipe
    int Status = -1;
};

// Drains both ends until the program has closed them, then reaps it.
TTerminalRun RunOnTerminal(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    args.insert(args.begin(), KORVANE_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        // Only async-signal-safe calls here: the test may run threads.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);

    TTerminalRun run;
    pollfd fds[2] = {{master, POLLIN, 0}, {out[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.Terminal, &run.Out};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, 30000) <= 0)
            break; // a hung program fails the checks below instead of the whole run
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else { // end (a terminal whose last writer is gone reads EIO)
                fds[k].fd = -1;
                --open;
            }
        }
    }
    close(master);
    close(out[0]);
    if (open > 0)
        kill(pid, SIGKILL);
    waitpid(pid, &run.Status, 0);
    return run;
}

TEST(ProgressTerminal, DrawsTheLineAndClearsItBeforeTheSummary) {
    TempDir tree;
    // Incompressible bytes at the top level take long enough for a few draws (one every
    // quarter second) without making the test slow.
    std::mt19937 random(7);
    std::string bytes(2 << 20, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    WriteFile(tree / "in/big.dat", bytes);
    WriteFile(tree / "in/sub/small.txt", "small");

    const TTerminalRun run =
        RunOnTerminal({"new", "--jobs", "1", "--level", "5", tree / "in", tree / "project"});
    ASSERT_TRUE(WIFEXITED(run.Status)) << run.Terminal;
    EXPECT_EQ(WEXITSTATUS(run.Status), 0) << run.Terminal;

    EXPECT_EQ(run.Out, "2 built, 0 unchanged, 0 failed\n");
    // Each draw returns to the line's start and ends by erasing the rest of it.
    const size_t drawn = run.Terminal.find("\r");
    ASSERT_NE(drawn, std::string::npos) << "no progress line";
    EXPECT_NE(run.Terminal.find("/2 files, ", drawn), std::string::npos) << run.Terminal;
    EXPECT_NE(run.Terminal.find(" MB/s, "), std::string::npos) << run.Terminal;
    // The last thing on the terminal is the clearing, so nothing of the line stays.
    const std::string clear = "\r\x1b[K";
    ASSERT_GE(run.Terminal.size(), clear.size());
    EXPECT_EQ(run.Terminal.substr(run.Terminal.size() - clear.size()), clear) << run.Terminal;
}

TEST(ProgressTerminal, QuietDrawsNothing) {
    TempDir tree;
    WriteFile(tree / "in/f.txt", "data");
    const TTerminalRun run = RunOnTerminal({"new", "--quiet", tree / "in", tree / "project"});
    ASSERT_TRUE(WIFEXITED(run.Status));
    EXPECT_EQ(WEXITSTATUS(run.Status), 0);
    EXPECT_EQ(run.Terminal, "");
    EXPECT_EQ(run.Out, "");
}

} // namespace
} // namespace korvane::cli::test
