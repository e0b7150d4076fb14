// A real web server (python3's http.server) serving DEST: a client polling it throughout a
// publish, and verify URL against damaged and missing archives.
#include "PublishFixture.h"
#include "Servers.h"

#include <chrono>
#include <thread>

namespace korvane::test {
namespace {

int PollsDone(const std::string& countFile) {
    try {
        return std::stoi(ReadFile(countFile));
    } catch (...) {
        return 0;
    }
}

TEST(HttpPublish, APollingClientNeverSeesABrokenPatchSet) {
    KORVANE_REQUIRE_TOOL("/usr/bin/python3");
    for (const auto layout : {TPublishLayout::Releases, TPublishLayout::InPlace}) {
        SCOPED_TRACE(layout == TPublishLayout::Releases ? "releases" : "in place");
        TPublishFixture f;
        auto options = f.Options();
        options.Layout = layout;
        PublishToFolder(options);
        f.MakeVersion(2);
        const THttpServer server(f.Dest.Path());
        TempDir scratch;
        std::vector<std::string> args = {
            "/usr/bin/python3",
            KORVANE_POLL_CLIENT,
            server.Url(layout == TPublishLayout::Releases ? "current/" : ""),
            scratch / "stop",
            scratch / "count",
            "--next",
            f.Project / "patchlist.xml"};
        if (layout == TPublishLayout::InPlace)
            args.push_back("--window"); // the burst: changed archives a moment before the index
        TChild client(args, scratch / "client.log");
        // At every step the client completes two polls more, so that it reads each state.
        auto pollTwice = [&] {
            const int start = PollsDone(scratch / "count");
            for (int i = 0; i < 600 && PollsDone(scratch / "count") < start + 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        };
        pollTwice();
        TPublishHooks hooks;
        hooks.AtStep = [&](TPublishStep) { pollTwice(); };
        const auto report = PublishToFolder(options, hooks);
        EXPECT_EQ(report.Plan.Changed.size(), 1u);
        pollTwice();
        WriteFile(scratch / "stop", "");
        EXPECT_EQ(client.Wait(), 0) << ReadFile(scratch / "client.log");
        EXPECT_NE(ReadFile(scratch / "client.log").find(" broken=0"), std::string::npos)
            << ReadFile(scratch / "client.log");
        EXPECT_GE(PollsDone(scratch / "count"), 14);

        // The client does see a broken set: an archive damaged behind the index's back.
        std::string bytes = ReadFile(f.LiveDir() + "same.dat.lzma");
        bytes[100] ^= 1;
        fs::remove(f.LiveDir() + "same.dat.lzma");
        WriteFile(f.LiveDir() + "same.dat.lzma", bytes);
        fs::remove(scratch / "stop");
        fs::remove(scratch / "count");
        TChild control(args, scratch / "control.log");
        pollTwice();
        WriteFile(scratch / "stop", "");
        EXPECT_EQ(control.Wait(), 1);
        EXPECT_NE(ReadFile(scratch / "control.log").find("broken poll: same.dat.lzma: CRC-32"),
                  std::string::npos)
            << ReadFile(scratch / "control.log");
    }
}

TEST(HttpVerify, NamesEveryMissingAndDamagedArchive) {
    KORVANE_REQUIRE_TOOL("/usr/bin/python3");
    TPublishFixture f;
    // A name that must be percent-encoded: a space and a letter outside ASCII.
    WriteFile(f.Input / "sub\\caf\xC3\xA9 menu.dat", SampleBytes(3000, 7));
    f.MakeVersion(1);
    auto options = f.Options();
    options.Layout = TPublishLayout::InPlace;
    PublishToFolder(options);
    const THttpServer server(f.Dest.Path());

    auto ok = Cli({"verify", server.Url(), "--jobs", "3"});
    EXPECT_EQ(ok.Status, 0) << ok.Out << ok.Err;
    EXPECT_EQ(ok.Out, "5 entries verified\n");

    fs::remove(f.Dest / "sub\\caf\xC3\xA9 menu.dat.lzma");
    std::string bytes = ReadFile(f.Dest / "same.dat.lzma");
    bytes[bytes.size() / 2] ^= 0x40;
    WriteFile(f.Dest / "same.dat.lzma", bytes);
    const auto bad = Cli({"verify", server.Url(), "--retries", "0"});
    EXPECT_EQ(bad.Status, 1);
    EXPECT_NE(bad.Out.find("same.dat: archive CRC-32 is "), std::string::npos) << bad.Out;
    EXPECT_NE(bad.Out.find(
                  "sub\\caf\xC3\xA9 menu.dat: archive sub\\caf\xC3\xA9 menu.dat.lzma is missing\n"),
              std::string::npos)
        << bad.Out;
    EXPECT_EQ(bad.Out.find("changed.dat"), std::string::npos) << bad.Out;

    const auto json = Cli({"verify", server.Url(), "--json"});
    EXPECT_EQ(json.Status, 1);
    EXPECT_NE(json.Out.find("\"ok\": false"), std::string::npos) << json.Out;

    const auto nothing = Cli({"verify", server.Url("nowhere/")});
    EXPECT_EQ(nothing.Status, 2);
    EXPECT_NE(nothing.Err.find("Cannot fetch " + server.Url("nowhere/patchlist.xml")),
              std::string::npos)
        << nothing.Err;
}

TEST(HttpVerify, TriesABusyServerAgain) {
    KORVANE_REQUIRE_TOOL("/usr/bin/python3");
    TPublishFixture f;
    auto options = f.Options();
    options.Layout = TPublishLayout::InPlace;
    PublishToFolder(options);
    const int port = FreePort();
    TempDir scratch;
    TChild server({"/usr/bin/python3", KORVANE_FLAKY_SERVER, f.Dest.Path(), std::to_string(port)},
                  scratch / "server.log");
    WaitForPort(port, &server, std::chrono::seconds(5));
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    // Every path answers 503 once: without a retry the index itself cannot be fetched.
    const auto once = Cli({"verify", base, "--retries", "0"});
    EXPECT_EQ(once.Status, 2);
    EXPECT_NE(once.Err.find("HTTP status 503"), std::string::npos) << once.Err;
    // Now each archive answers 503 once.
    const auto retried = Cli({"verify", base, "--retries", "1", "--jobs", "2"});
    EXPECT_EQ(retried.Status, 0) << retried.Out << retried.Err;
}

// The nginx example of docs/publish.md, as written there, in front of a releases DEST.
TEST(HttpPublish, TheDocumentedNginxSetUpServesReleases) {
    KORVANE_REQUIRE_TOOL("/usr/sbin/nginx");
    KORVANE_REQUIRE_TOOL("/usr/bin/python3");
    const std::string doc = ReadFile(KORVANE_PUBLISH_DOC);
    const size_t start = doc.find("```nginx\n") + 9;
    std::string location = doc.substr(start, doc.find("```", start) - start);
    TPublishFixture f;
    for (size_t at; (at = location.find("/var/www/game/")) != std::string::npos;)
        location.replace(at, 14, f.Dest.Path());
    f.Publish();
    f.MakeVersion(2);
    f.Publish();

    TempDir run;
    const int port = FreePort();
    WriteFile(run / "nginx.conf",
              "daemon off;\nuser root;\npid " + run / "nginx.pid" + ";\nerror_log " +
                  run / "error.log" + ";\nevents {}\nhttp {\n  access_log off;\n" +
                  "  client_body_temp_path " + run.Path() + ";\n  proxy_temp_path " + run.Path() +
                  ";\n  fastcgi_temp_path " + run.Path() + ";\n  uwsgi_temp_path " + run.Path() +
                  ";\n  scgi_temp_path " + run.Path() + ";\n  server {\n" +
                  "    listen 127.0.0.1:" + std::to_string(port) + ";\n" + location + "  }\n}\n");
    TChild nginx({"/usr/sbin/nginx", "-c", run / "nginx.conf", "-p", run.Path()},
                 run / "nginx.log");
    WaitForPort(port, &nginx, std::chrono::seconds(5));
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/game/";

    const auto verified = Cli({"verify", base + "current/"});
    EXPECT_EQ(verified.Status, 0) << verified.Out << verified.Err << ReadFile(run / "error.log");
    // What a cache sees: the index revalidated every time, DEST's own files not served.
    const std::string script =
        "import sys, urllib.request, urllib.error\n"
        "def get(u):\n"
        "    try:\n"
        "        return urllib.request.urlopen(u)\n"
        "    except urllib.error.HTTPError as e:\n"
        "        return e\n"
        "print(get(sys.argv[1] + 'current/patchlist.xml').headers.get('Cache-Control'))\n"
        "print(get(sys.argv[1] + '.korvane-publish').status)\n";
    WriteFile(run / "headers.py", script);
    TChild client({"/usr/bin/python3", run / "headers.py", base}, run / "headers.log");
    EXPECT_EQ(client.Wait(), 0);
    EXPECT_EQ(ReadFile(run / "headers.log"), "no-cache\n404\n");
}

} // namespace
} // namespace korvane::test
