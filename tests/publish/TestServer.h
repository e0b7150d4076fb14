// Child processes for the tests (servers on 127.0.0.1, clients, scripts): started with
// fork+exec, stopped with the object, and gone with the test however it ends. A test killed or
// crashed must not leave a server behind that holds ctest's output pipe (ctest would wait for
// its timeout) or a port.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <concepts>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvane::test {

// A child process with its arguments as given (no shell). It runs in a process group of its
// own under a small warden: stopping it signals the whole group, and when the test process
// dies (kill -9 included) the warden kills the group, the child's own children too.
// Output: inherited (the test's), into a file (standard output and error), or standard
// output into a pipe read with ReadLine/ReadAll (standard error inherited).
class TChild {
public:
    explicit TChild(const std::vector<std::string>& args) { Start(args, EOutput::Inherit, {}); }
    TChild(const std::vector<std::string>& args, const std::string& outputFile) {
        Start(args, EOutput::File, outputFile);
    }
    // TChild(args, true): standard output into a pipe. A bool only, so that a path given as a
    // string literal is not taken for one.
    template <std::same_as<bool> B> TChild(const std::vector<std::string>& args, B captureOut) {
        Start(args, captureOut ? EOutput::Pipe : EOutput::Inherit, {});
    }
    ~TChild() {
        Stop();
        if (FOut >= 0)
            ::close(FOut);
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    // The process group (the warden's id).
    pid_t Pid() const { return FPid; }

    // The child's exit status, or 128 + the signal that ended it; waits for it.
    int Wait() {
        if (FPid <= 0)
            return FStatus;
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
        FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return FStatus;
    }
    // False once the child has ended (a server that could not start, a client that is done).
    bool Running() {
        if (FPid <= 0)
            return false;
        int status = 0;
        if (::waitpid(FPid, &status, WNOHANG) != FPid)
            return true;
        FPid = -1;
        FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    // Signals the child and everything it started, and waits for the child.
    void Stop(int signal = SIGTERM) {
        if (FPid > 0) {
            ::kill(-FPid, signal);
            Wait();
        }
    }

    // Standard output up to its end (captured children).
    std::string ReadAll() {
        std::string text;
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(FOut, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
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
    enum class EOutput { Inherit, File, Pipe };

    void Start(const std::vector<std::string>& args, EOutput output, const std::string& file) {
        // Everything the child needs is made before fork: between fork and exec a copy of a
        // threaded process may only make system calls.
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int outFd = -1;
        int pipeFds[2] = {-1, -1};
        if (output == EOutput::File) {
            outFd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (outFd < 0)
                throw std::runtime_error("cannot write " + file);
        } else if (output == EOutput::Pipe) {
            if (::pipe2(pipeFds, O_CLOEXEC) != 0)
                throw std::runtime_error("pipe failed");
            outFd = pipeFds[1];
        }
        const pid_t test = ::getpid();
        sigset_t all, old;
        ::sigfillset(&all);
        // Blocked until each process has its dispositions: no signal meets a half-made child.
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        FPid = ::fork();
        if (FPid == 0)
            Warden(argv.data(), outFd, output == EOutput::File, test, old);
        const int forkErrno = errno;
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (outFd >= 0)
            ::close(outFd);
        if (FPid < 0) {
            if (pipeFds[0] >= 0)
                ::close(pipeFds[0]);
            throw std::runtime_error("cannot start " + args[0] + ": " + std::to_string(forkErrno));
        }
        FOut = pipeFds[0];
        // The group exists before anyone signals it (the warden makes it too; either wins).
        ::setpgid(FPid, FPid);
    }

    // The warden: leads the group, starts the child in it, hands its status on, and kills the
    // group when the test process goes (PR_SET_PDEATHSIG) or the child ends.
    [[noreturn]] static void Warden(char* const* argv, int outFd, bool errorToo, pid_t test,
                                    const sigset_t& testMask) {
        ::setpgid(0, 0);
        struct sigaction deflt {};
        deflt.sa_handler = SIG_DFL;
        ::sigaction(SIGCHLD, &deflt, nullptr);
        ::sigaction(SIGHUP, &deflt, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGHUP);
        if (::getppid() != test) // the test died before the line above
            ::_exit(128 + SIGHUP);
        const pid_t warden = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            // Should the warden be killed alone, the child goes as well.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != warden)
                ::_exit(128 + SIGKILL);
            for (int s = 1; s < NSIG; ++s)
                ::sigaction(s, &deflt, nullptr);
            if (outFd >= 0) {
                ::dup2(outFd, STDOUT_FILENO);
                if (errorToo)
                    ::dup2(outFd, STDERR_FILENO);
            }
            ::pthread_sigmask(SIG_SETMASK, &testMask, nullptr);
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        // The warden is a copy of the test that never execs: it lets go of the test's files
        // (its output pipe, locks, the capture pipe's end) at once.
        ::close_range(0, ~0U, 0);
        if (child < 0)
            ::_exit(127);
        // All signals stay blocked here; the warden takes the ones it acts on one by one. A
        // PR_SET_PDEATHSIG comes when the thread that started the child ends: only the test
        // process's end counts.
        sigset_t wanted;
        ::sigemptyset(&wanted);
        ::sigaddset(&wanted, SIGCHLD);
        ::sigaddset(&wanted, SIGHUP);
        for (;;) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child) {
                // What the child started goes with it (SIGTERM: the warden has it blocked).
                ::kill(0, SIGTERM);
                ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            }
            siginfo_t info;
            if (::sigwaitinfo(&wanted, &info) == SIGHUP && ::getppid() != test)
                ::kill(0, SIGKILL); // the test is gone: so is everything it started
        }
    }

    pid_t FPid = -1;
    int FStatus = -1;
    int FOut = -1;
};

// Output and exit status of a command run to its end.
inline std::pair<int, std::string> RunCommand(const std::vector<std::string>& args) {
    TChild child(args, true);
    std::string out = child.ReadAll();
    return {child.Wait(), out};
}

// A port nobody listens on now (a server started next binds it).
inline int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

inline bool CanConnect(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}
inline bool Accepts(int port) {
    return CanConnect(port);
}

// Waits until something listens on port; false after timeout, or at once when server, given,
// has ended.
inline bool WaitForPort(int port, TChild* server = nullptr,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!CanConnect(port)) {
        if ((server && !server->Running()) || std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return true;
}

} // namespace korvane::test
