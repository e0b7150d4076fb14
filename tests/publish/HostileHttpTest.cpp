// verify URL against servers that misbehave: each case ends with a clear problem or error, in
// bounded time and memory, and one stop signal ends a transfer at once.
#include "PublishFixture.h"
#include "Servers.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <sys/resource.h>

namespace korvane::test {
namespace {

// Result of one CLI run. Status is the exit code, or 128 plus the signal number when the child was
// killed by a signal. Out holds stdout and stderr together. Seconds is wall time measured from
// before the fork. PeakKb is the child's ru_maxrss, which Linux reports in kilobytes.
struct TRun {
    int Status = -1;
    std::string Out;
    double Seconds = 0;
    long PeakKb = 0; // resident
};

// korvane-cli as a child, with variables set in (or, with an empty value, taken out of) its
// environment; signal, when given, is sent after signalAfter. Killed past watchdog seconds.
TRun RunCliChild(const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env = {}, int signal = 0,
                 std::chrono::milliseconds signalAfter = {}, int watchdog = 30) {
    // The scratch directory lives until the function returns, so the output file is still there
    // when it is read back.
    TempDir scratch;
    const std::string output = scratch / "out";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The CA variables are cleared before the given ones are set, so the child trusts an extra
        // CA only when a test names one; the private-CA test relies on this.
        for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"})
            ::unsetenv(name);
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        // Stdout goes to the file and stderr is duplicated onto it, so Out keeps both streams in
        // the order they were written.
        std::FILE* out = std::freopen(output.c_str(), "w", stdout);
        (void)out;
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
        // The const_casts only satisfy execv's signature. The strings stay alive in the child's
        // copy of args until exec replaces the process.
        std::vector<char*> argv{const_cast<char*>(KORVANE_CLI_PATH)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    TRun run;
    // When no signal is requested, signalled starts true, so the kill branch never fires.
    bool signalled = signal == 0;
    int status = 0;
    rusage usage{};
    for (;;) {
        const auto spent = std::chrono::steady_clock::now() - start;
        // The poll uses WNOHANG so the loop can still send the signal and enforce the watchdog. A
        // successful wait4 also fills usage with the child's resource use.
        if (::wait4(pid, &status, WNOHANG, &usage) == pid)
            break;
        // The signal goes out on the first poll at or after signalAfter. With 10 ms sleeps, a 700
        // ms delay fires between 700 and about 710 ms.
        if (!signalled && spent >= signalAfter) {
            ::kill(pid, signal);
            signalled = true;
        }
        // The blocking wait4 after SIGKILL reaps the child, so no zombie remains and usage and
        // status are still filled in.
        if (spent > std::chrono::seconds(watchdog)) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            ADD_FAILURE() << "still running after " << watchdog << " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For example, a child ended by SIGINT (2) gives 130, which is the 128 + signal the
    // stop-signal test expects.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.PeakKb = usage.ru_maxrss;
    run.Out = ReadFile(output);
    return run;
}

// hostile_server.py in front of a published patch set; the port comes on its first line.
class THostileServer {
public:
    // The server writes its port as the first line of the log. The log is polled every 25 ms, up
    // to 200 times (5 s). std::stoi throws while the log is empty, and FPort stays 0 if no port
    // ever appears.
    explicit THostileServer(const std::string& root, const std::vector<std::string>& tls = {}) {
        // The server receives the patch-set root and the request-log path, then the certificate
        // and key when TLS is wanted.
        std::vector<std::string> args{"/usr/bin/python3", KORVANE_HOSTILE_SERVER, root,
                                      FDir / "requests"};
        args.insert(args.end(), tls.begin(), tls.end());
        FChild = std::make_unique<TChild>(args, FDir / "server.log");
        for (int i = 0; i < 200 && FPort == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            try {
                FPort = std::stoi(ReadFile(FDir / "server.log"));
            } catch (...) {
            }
        }
    }
    std::string Url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(FPort) + "/" + path;
    }
    // Requests whose path begins with prefix.
    int Requests(const std::string& prefix) const {
        std::ifstream in(FDir / "requests");
        int count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.rfind(prefix, 0) == 0;
        return count;
    }

private:
    // FDir is declared before FChild, so it is built first and destroyed last; the server child
    // stops before its directory goes away.
    TempDir FDir;
    int FPort = 0;
    std::unique_ptr<TChild> FChild;
};

struct TPublished {
    TPublishFixture Fixture;
    TPublished() {
        auto options = Fixture.Options();
        // The set is published in place, so the server can serve the destination folder as is.
        options.Layout = TPublishLayout::InPlace;
        PublishToFolder(options);
    }
    std::string Root() const { return Fixture.Dest.Path(); }
};

// 100 MiB in kilobytes, the same unit as ru_maxrss.
constexpr long MemoryBoundKb = 100 * 1024;

TEST(HostileHttp, EachServerEndsInAClearAnswerInBoundedTimeAndMemory) {
    KORVANE_REQUIRE_TOOL("/usr/bin/python3");
    const TPublished set;
    const THostileServer server(set.Root());
    struct TCase {
        const char* Mode;
        std::vector<std::string> Extra;
        int Status;
        const char* Says;
        int MaxSeconds;
    };
    // Each case gives the server mode (the first URL path segment), extra CLI options, the
    // expected exit status, a substring the output must contain, and a time limit. Trickle's limit
    // is its 2 s timeout plus 5 s of margin.
    const std::vector<TCase> cases = {
        {"ok", {}, 0, "", 10},
        {"html", {}, 1, "is not a patch list: its root element is <html>, not <list>", 10},
        {"otherxml", {}, 1, "is not a patch list: its root element is <rss>", 10},
        {"bigindex",
         {},
         1,
         "patchlist.xml: the index is larger than 32 MiB; it begins \"<list>",
         20},
        {"gzindex", {}, 1, "the index arrives with Content-Encoding \"gzip\" though none", 10},
        {"gzarchive",
         {},
         1,
         "same.dat: archive same.dat.lzma arrives with Content-Encoding \"gzip\"",
         10},
        {"soft404",
         {},
         1,
         "same.dat: archive same.dat.lzma is not an archive: the server sent "
         "text/html; charset=utf-8 beginning \"<!DOCTYPE html>",
         10},
        {"endless", {}, 1, "same.dat: archive same.dat.lzma is longer than its entry allows", 20},
        {"trickle", {"--timeout", "2", "--retries", "0"}, 2, "Operation too slow", 2 + 5},
        {"loop", {}, 2, "Maximum (10) redirects followed", 10},
        {"file", {}, 2, "Protocol \"file\" not supported", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        std::vector<std::string> args{"verify", server.Url(std::string(c.Mode) + "/"), "-q"};
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        const TRun run = RunCliChild(args);
        EXPECT_EQ(run.Status, c.Status) << run.Out;
        EXPECT_NE(run.Out.find(c.Says), std::string::npos) << run.Out;
        EXPECT_LT(run.Seconds, c.MaxSeconds);
        EXPECT_LT(run.PeakKb, MemoryBoundKb);
        // A problem line quotes the server only in short.
        for (size_t at = 0, end; (end = run.Out.find('\n', at)) != std::string::npos; at = end + 1)
            EXPECT_LT(end - at, 400u) << run.Out.substr(at, 400);
    }
    // A redirect loop stops at the cap; a refused redirect is not tried again.
    EXPECT_LE(server.Requests("/loop/"), 11);
    EXPECT_EQ(server.Requests("/file/"), 1);
}

TEST(HostileHttp, OneStopSignalEndsATransferAtOnce) {
    KORVANE_REQUIRE_TOOL("/usr/bin/python3");
    const TPublished set;
    const THostileServer server(set.Root());
    // Each signal gets its own fresh child against the hanging server.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const TRun run = RunCliChild({"verify", server.Url("hang/"), "-q"}, {}, signal,
                                     std::chrono::milliseconds(700), 10);
        EXPECT_EQ(run.Status, 128 + signal) << run.Out;
        // The bound is the 0.7 s wait before the signal plus 3 s for the CLI to stop.
        EXPECT_LT(run.Seconds, 0.7 + 3);
    }
}

TEST(HostileHttp, APrivateCaIsTrustedOnlyWhenNamed) {
    KORVANE_REQUIRE_TOOL("/usr/bin/python3");
    KORVANE_REQUIRE_TOOL("/usr/bin/openssl");
    const TPublished set;
    TempDir ca;
    // These key options are shared by both req commands: an unencrypted P-256 EC key.
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    WriteFile(ca / "ext", "subjectAltName=IP:127.0.0.1\n");
    // This builds a self-signed CA and a server certificate signed by it, both valid for one day.
    ASSERT_EQ(std::system(("cd " + ca.Path() + " && openssl req -x509 -days 1 " + key +
                           "-keyout ca.key -out ca.pem -subj /CN=Throwaway-CA 2>/dev/null && " +
                           "openssl req " + key + "-keyout server.key -out server.csr " +
                           "-subj /CN=127.0.0.1 2>/dev/null && openssl x509 -req -days 1 " +
                           "-in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial " +
                           "-extfile ext -out server.pem 2>/dev/null")
                              .c_str()),
              0);
    const THostileServer server(set.Root(), {ca / "server.pem", ca / "server.key"});
    const std::string url = server.Url("ok/", "https");

    // With no retries, the certificate failure is reported on the first attempt, with status 2.
    const TRun untrusted = RunCliChild({"verify", url, "-q", "--retries", "0"});
    EXPECT_EQ(untrusted.Status, 2) << untrusted.Out;
    EXPECT_NE(untrusted.Out.find("certificate"), std::string::npos) << untrusted.Out;
    // Each variable is tried alone; RunCliChild cleared both before setting this one.
    for (const char* variable : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
        const TRun trusted = RunCliChild({"verify", url}, {{variable, ca / "ca.pem"}});
        EXPECT_EQ(trusted.Status, 0) << variable << ": " << trusted.Out;
    }
    // No CA variable is set here, so only --ca-file can make the server trusted.
    const TRun named = RunCliChild({"verify", url, "--ca-file", ca / "ca.pem"});
    EXPECT_EQ(named.Status, 0) << named.Out;
}

// A project whose index is a web page or another document: a problem, not "0 entries".
TEST(HostileHttp, AProjectWhoseIndexIsNoPatchListFails) {
    // This runs against a local project directory, through the Cli helper, which keeps Out and Err
    // apart.
    for (const char* text : {"<html><body>Oops</body></html>", "<?xml version=\"1.0\"?><rss/>"}) {
        TempDir project;
        WriteFile(project / "patchlist.xml", text);
        const auto run = Cli({"verify", project.Path()});
        EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
        EXPECT_NE(run.Out.find("is not a patch list: its root element is <"), std::string::npos)
            << run.Out << run.Err;
        // The JSON output must also report failure, not an empty success.
        const auto json = Cli({"verify", project.Path(), "--json"});
        EXPECT_EQ(json.Status, 1);
        EXPECT_NE(json.Out.find("\"ok\": false"), std::string::npos) << json.Out;
    }
}

} // namespace
} // namespace korvane::test
