/*
 * Runs external programs without a shell, over three pipes, either to the end (RunProcess) or as a
 * peer that lives beside the caller (TBackgroundProcess). Spawn looks the program up on PATH
 * before forking, puts the child's ends of the pipes on its standard streams, and closes the
 * parent's copies of those ends, so that each side sees end-of-file when the other closes.
 * RunProcess uses poll to feed input and collect output and error text together, hands finished
 * stdout lines to onLine, and handles a stop with SIGTERM, then SIGKILL once StopGrace has passed.
 * TBackgroundProcess makes blocking reads and writes; Finish closes the streams, drains the error
 * text and reaps the child once, and the destructor calls it.
 */
#include "publish/Process.h"

#include "model/Exception.h"
#include "model/FileUtils.h"

#include <cerrno>
#include <chrono>
#include <csignal>

#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane {

namespace {

// Both ends are close-on-exec, so the child keeps only the copies that dup2 puts on 0, 1 and 2.
// The ends are closed only through CloseFd; the struct closes nothing itself.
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

// Setting -1 makes a second call do nothing, and the loops below treat -1 as a closed stream.
void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// argv[0] as execvp would find it, looked up before the fork: the child of a threaded
// program may only make async-signal-safe calls.
std::string FindProgram(const std::string& name) {
    // A name with a slash is taken as a path, as execvp does.
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (true) {
        const size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        // An empty PATH entry means the current directory: with PATH "/usr/bin::/bin" the second
        // try is "./name".
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        // The last entry has been tried; the empty result makes Spawn report ENOENT without
        // forking.
        if (colon == std::string_view::npos)
            return {};
        dirs.remove_prefix(colon + 1);
    }
}

// Returns the child's pid. The caller then owns in.Write, out.Read and err.Read; the child's ends
// are closed here on success and on failure.
int Spawn(const std::vector<std::string>& argv, TPipe& in, TPipe& out, TPipe& err) {
    const std::string program = FindProgram(argv[0]);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Taken before the fork so the child can tell whether the parent died before prctl took
    // effect.
    const pid_t parent = ::getpid();
    const pid_t pid = program.empty() ? -1 : ::fork();
    if (pid == 0) {
        // The child ends with this program, however it ends (kill -9 included): an rsync
        // left behind would go on writing into DEST after the lock is gone.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended between fork and prctl, no death signal would ever come, and the
        // child has been reparented by then, so it ends at once.
        if (::getppid() != parent)
            ::_exit(127);
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(in.Read, STDIN_FILENO);
        ::dup2(out.Write, STDOUT_FILENO);
        ::dup2(err.Write, STDERR_FILENO);
        ::execv(program.c_str(), args.data());
        ::_exit(127);
    }
    const int error = program.empty() ? ENOENT : pid < 0 ? errno : 0;
    // Without these closes, reads would never see end-of-file while the parent holds a write end,
    // and the child would never see end-of-file on its input.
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

// How long a stopped program may take to end before it is killed.
constexpr std::chrono::seconds StopGrace{5};

// Retries only on EINTR. A program killed by SIGKILL (9) gives 128 + 9 = 137, as a shell reports
// it.
int WaitFor(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TProcessResult RunProcess(const std::vector<std::string>& argv, std::string_view input,
                          const std::function<void(std::string_view)>& onLine,
                          const std::function<bool()>& stop) {
    // A reader that went away must not end this program with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    TPipe in, out, err;
    const int pid = Spawn(argv, in, out, err);
    TProcessResult result;
    size_t written = 0;
    if (input.empty())
        CloseFd(in.Write);
    // Offset in result.Out of the first byte not yet given to onLine; a last line with no newline
    // is never passed to it.
    size_t lineStart = 0;
    std::chrono::steady_clock::time_point stoppedAt;
    while (out.Read >= 0 || err.Read >= 0) {
        // Stop is asked once per pass of the loop, and no more once it has said true.
        if (stop && !result.Stopped && stop()) {
            // It ends its own children (rsync its ssh); its output still ends the loop.
            ::kill(pid, SIGTERM);
            result.Stopped = true;
            stoppedAt = std::chrono::steady_clock::now();
            CloseFd(in.Write);
        }
        // The grace period counts from the SIGTERM; after it, the loop ends even if the pipes are
        // still open.
        if (result.Stopped && std::chrono::steady_clock::now() - stoppedAt > StopGrace) {
            ::kill(pid, SIGKILL); // a child of its that holds the pipes open is not waited for
            break;
        }
        pollfd fds[3];
        nfds_t n = 0;
        for (int fd : {out.Read, err.Read})
            if (fd >= 0)
                fds[n++] = {fd, POLLIN, 0};
        if (in.Write >= 0)
            fds[n++] = {in.Write, POLLOUT, 0};
        // With a stop hook, poll wakes every 100 ms so that stop and the grace period are checked;
        // without one it waits for the pipes alone.
        const int ready = ::poll(fds, n, stop ? 100 : -1);
        if (ready < 0 && errno != EINTR)
            break;
        // A timeout or EINTR only starts the next pass.
        if (ready <= 0)
            continue;
        for (nfds_t i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == in.Write) {
                const ssize_t k = ::write(in.Write, input.data() + written, input.size() - written);
                if (k > 0)
                    written += static_cast<size_t>(k);
                // Any other error, such as EPIPE with SIGPIPE ignored, drops the rest of the
                // input: marking it all written closes the pipe below.
                if (k < 0 && errno != EINTR && errno != EAGAIN)
                    written = input.size();
                if (written == input.size())
                    CloseFd(in.Write);
                continue;
            }
            char buffer[65536];
            const ssize_t k = ::read(fds[i].fd, buffer, sizeof buffer);
            // End-of-file or a real error ends that stream; the loop runs until both output
            // streams have ended.
            if (k <= 0) {
                if (k < 0 && errno == EINTR)
                    continue;
                CloseFd(fds[i].fd == out.Read ? out.Read : err.Read);
                continue;
            }
            if (fds[i].fd == out.Read) {
                result.Out.append(buffer, static_cast<size_t>(k));
                // The views point into result.Out and are valid only during the call, because a
                // later append may move the string.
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
    CloseFd(out.Read);
    CloseFd(err.Read);
    result.Status = WaitFor(pid);
    return result;
}

// SIGPIPE is ignored so that Write to a program that has gone returns false and does not end this
// process.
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

// Reads one byte at a time so that nothing after the newline is consumed, and ReadBytes gets
// exactly the bytes that follow. The newline is not returned; after MaxLine bytes the rest of the
// line is left for the next read.
std::string TBackgroundProcess::ReadLine() {
    std::string line;
    char c;
    // A line is a short word of a script; a peer that never ends one is not believed.
    while (line.size() < MaxLine) {
        const ssize_t k = ::read(FOut, &c, 1);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0 || c == '\n')
            return line;
        line += c;
    }
    return line;
}

// Blocks until count bytes arrive or the stream ends; the string is then cut to what arrived.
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

// Loops over partial writes; EPIPE or a zero write returns false.
bool TBackgroundProcess::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t k = ::write(FIn, bytes.data(), bytes.size());
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(k));
    }
    return true;
}

// Later calls, including the destructor's, return the stored status without waiting again.
int TBackgroundProcess::Finish() {
    if (FPid < 0)
        return FStatus;
    CloseFd(FIn);
    // Unread output must not keep it writing while its error text is read to the end.
    CloseFd(FOut);
    char buffer[4096];
    // Blocks until every holder of the error pipe's write end has closed it.
    for (ssize_t k; (k = ::read(FErr, buffer, sizeof buffer)) != 0;) {
        if (k < 0 && errno != EINTR)
            break;
        if (k > 0)
            FError.append(buffer, static_cast<size_t>(k));
    }
    CloseFd(FErr);
    FStatus = WaitFor(FPid);
    FPid = -1;
    return FStatus;
}

// Empty until Finish has run.
std::string TBackgroundProcess::ErrorText() const {
    return FError;
}

} // namespace korvane
