#include "publish/Process.h"

#include "model/Exception.h"
#include "model/FileUtils.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvane {

namespace {

struct TPipe {
    int Read = -1, Write = -1;
    TPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw Exception("Cannot create a pipe: " + SysErrorMessage(errno));
        Read = fds[0];
        Write = fds[1];
    }
};

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int Spawn(const std::vector<std::string>& argv, TPipe& in, TPipe& out, TPipe& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.Read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.Write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.Write, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    CloseFd(in.Read);
    CloseFd(out.Write);
    CloseFd(err.Write);
    if (error != 0) {
        CloseFd(in.Write);
        CloseFd(out.Read);
        CloseFd(err.Read);
        throw Exception("Cannot run " + argv[0] + ": " + SysErrorMessage(error));
    }
    return pid;
}

int WaitFor(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TProcessResult RunProcess(const std::vector<std::string>& argv, std::string_view input,
                          const std::function<void(std::string_view)>& onLine) {
    // A reader that went away must not end this program with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    TPipe in, out, err;
    const int pid = Spawn(argv, in, out, err);
    TProcessResult result;
    size_t written = 0;
    if (input.empty())
        CloseFd(in.Write);
    size_t lineStart = 0;
    while (out.Read >= 0 || err.Read >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        for (int fd : {out.Read, err.Read})
            if (fd >= 0)
                fds[n++] = {fd, POLLIN, 0};
        if (in.Write >= 0)
            fds[n++] = {in.Write, POLLOUT, 0};
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == in.Write) {
                const ssize_t k = ::write(in.Write, input.data() + written, input.size() - written);
                if (k > 0)
                    written += static_cast<size_t>(k);
                if (k < 0 && errno != EINTR && errno != EAGAIN)
                    written = input.size();
                if (written == input.size())
                    CloseFd(in.Write);
                continue;
            }
            char buffer[65536];
            const ssize_t k = ::read(fds[i].fd, buffer, sizeof buffer);
            if (k <= 0) {
                if (k < 0 && errno == EINTR)
                    continue;
                CloseFd(fds[i].fd == out.Read ? out.Read : err.Read);
                continue;
            }
            if (fds[i].fd == out.Read) {
                result.Out.append(buffer, static_cast<size_t>(k));
                for (size_t eol;
                     onLine && (eol = result.Out.find('\n', lineStart)) != std::string::npos;
                     lineStart = eol + 1)
                    onLine(std::string_view(result.Out).substr(lineStart, eol - lineStart));
            } else {
                result.Err.append(buffer, static_cast<size_t>(k));
            }
        }
    }
    CloseFd(in.Write);
    result.Status = WaitFor(pid);
    return result;
}

TBackgroundProcess::TBackgroundProcess(const std::vector<std::string>& argv) {
    std::signal(SIGPIPE, SIG_IGN);
    TPipe in, out, err;
    FPid = Spawn(argv, in, out, err);
    FIn = in.Write;
    FOut = out.Read;
    FErr = err.Read;
}

TBackgroundProcess::~TBackgroundProcess() {
    Finish();
}

std::string TBackgroundProcess::ReadLine() {
    std::string line;
    char c;
    for (;;) {
        const ssize_t k = ::read(FOut, &c, 1);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0 || c == '\n')
            return line;
        line += c;
    }
}

std::string TBackgroundProcess::ReadBytes(size_t count) {
    std::string bytes(count, '\0');
    size_t done = 0;
    while (done < count) {
        const ssize_t k = ::read(FOut, bytes.data() + done, count - done);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            break;
        done += static_cast<size_t>(k);
    }
    bytes.resize(done);
    return bytes;
}

int TBackgroundProcess::Finish() {
    if (FPid < 0)
        return FStatus;
    CloseFd(FIn);
    char buffer[4096];
    for (ssize_t k; (k = ::read(FErr, buffer, sizeof buffer)) != 0;) {
        if (k < 0 && errno != EINTR)
            break;
        if (k > 0)
            FError.append(buffer, static_cast<size_t>(k));
    }
    CloseFd(FOut);
    CloseFd(FErr);
    FStatus = WaitFor(FPid);
    FPid = -1;
    return FStatus;
}

std::string TBackgroundProcess::ErrorText() const {
    return FError;
}

} // namespace korvane
