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

// DEST holds UTF-8 names unless told otherwise, and verify asks for them so. A client that
// percent-encodes its ANSI code page finds the names a publish --dest-names code-page wrote;
// verify --url-names code-page asks as that client does.
TEST(HttpVerify, NamesAsAClientOfACodePageAsksForThem) {
    KORVANE_REQUIRE_TOOL("/usr/sbin/nginx");
    TPublishFixture f; // windows-1252, verify's default too
    WriteFile(f.Input / "sub\\caf\xC3\xA9 menu.dat", SampleBytes(3000, 7));
    f.MakeVersion(1);
    const std::string utf8 = f.Dest / "utf8/", ansi = f.Dest / "ansi/";
    for (const auto& [dest, names] : {std::pair{utf8, "utf-8"}, std::pair{ansi, "code-page"}}) {
        const auto r = Cli({"publish", f.Project.Path(), dest, "--in-place", "--dest-names", names,
                            "--json", "-q"});
        ASSERT_EQ(r.Status, 0) << r.Err;
        // What a CDN purge names: the URL clients of that form ask for.
        EXPECT_NE(r.Out.find(names == std::string("utf-8")
                                 ? "\"url\": \"sub/caf%C3%A9%20menu.dat.lzma\""
                                 : "\"url\": \"sub/caf%E9%20menu.dat.lzma\""),
                  std::string::npos)
            << r.Out;
    }
    EXPECT_TRUE(fs::exists(ansi + "sub/caf\xE9 menu.dat.lzma"));
    const int port = FreePort();
    const TNginx nginx("  server {\n    listen 127.0.0.1:" + std::to_string(port) +
                           ";\n    location / {\n      root " + f.Dest.Path() + ";\n    }\n  }\n",
                       {port});
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    const std::string missing =
        "sub\\caf\xC3\xA9 menu.dat: archive sub\\caf\xC3\xA9 menu.dat.lzma is missing\n";
    auto asAnsiClient = [&](const std::string& dest) {
        return Cli({"verify", base + dest, "--url-names", "code-page", "--retries", "0"});
    };

    auto r = Cli({"verify", base + "utf8/"});
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err << nginx.ErrorLog();
    r = asAnsiClient("utf8/"); // asks for caf%E9%20menu.dat.lzma
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, missing);

    r = asAnsiClient("ansi/");
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    r = Cli({"verify", base + "ansi/", "--retries", "0"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, missing);
    EXPECT_EQ(Cli({"verify", base, "--url-names", "latin1"}).Status, 2);
    EXPECT_EQ(Cli({"publish", f.Project.Path(), ansi, "--dest-names", "latin1"}).Status, 2);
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

// The nginx set-up of docs/publish.md for a layout (its first block for releases, its second
// for in place), serving dest as /game/.
std::string DocumentedLocation(TPublishLayout layout, const std::string& dest) {
    const std::string doc = ReadFile(KORVANE_PUBLISH_DOC);
    size_t start = doc.find("```nginx\n") + 9;
    if (layout == TPublishLayout::InPlace)
        start = doc.find("```nginx\n", start) + 9;
    std::string location = doc.substr(start, doc.find("```", start) - start);
    for (size_t at; (at = location.find("/var/www/game/")) != std::string::npos;)
        location.replace(at, 14, dest);
    return location;
}

// The nginx example of docs/publish.md, as written there, in front of a releases DEST.
TEST(HttpPublish, TheDocumentedNginxSetUpServesReleases) {
    KORVANE_REQUIRE_TOOL("/usr/sbin/nginx");
    KORVANE_REQUIRE_TOOL("/usr/bin/python3");
    TPublishFixture f;
    f.Publish();
    f.MakeVersion(2);
    f.Publish();

    const int port = FreePort();
    const TNginx nginx("  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n" +
                           DocumentedLocation(TPublishLayout::Releases, f.Dest.Path()) + "  }\n",
                       {port});
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/game/";

    const auto verified = Cli({"verify", base + "current/"});
    EXPECT_EQ(verified.Status, 0) << verified.Out << verified.Err << nginx.ErrorLog();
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
    TempDir run;
    WriteFile(run / "headers.py", script);
    TChild client({"/usr/bin/python3", run / "headers.py", base}, run / "headers.log");
    EXPECT_EQ(client.Wait(), 0);
    EXPECT_EQ(ReadFile(run / "headers.log"), "no-cache\n404\n");
}

// A CDN in front of the documented origin, in both layouts: nginx's proxy_cache keeping
// every object and revalidating what the origin marks no-cache, as CDNs do (nginx itself
// would not keep those, so a hop between turns the origin's Cache-Control into the
// X-Accel-Expires it honours). verify through it passes right after each publish; unchanged
// archives cost a 304; release URLs come from the cache.
TEST(HttpPublish, ACachingCdnServesEachPublishAtOnce) {
    KORVANE_REQUIRE_TOOL("/usr/sbin/nginx");
    for (const auto layout : {TPublishLayout::Releases, TPublishLayout::InPlace}) {
        const bool releases = layout == TPublishLayout::Releases;
        SCOPED_TRACE(releases ? "releases" : "in place");
        TPublishFixture f;
        auto options = f.Options();
        options.Layout = layout;
        PublishToFolder(options);

        const int origin = FreePort(), hop = FreePort(), cdn = FreePort();
        const auto listen = [](int port) {
            return "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n";
        };
        const auto to = [](int port) {
            return "    location / {\n      proxy_pass http://127.0.0.1:" + std::to_string(port) +
                   ";\n";
        };
        TempDir logs;
        const std::string http =
            "  log_format st '$status $request_uri';\n" + listen(origin) + "    access_log " +
            logs / "origin.log" + " st;\n" + DocumentedLocation(layout, f.Dest.Path()) + "  }\n" +
            "  map $upstream_http_cache_control $accel_expires {\n    ~no-cache @1;\n"
            "    ~max-age=(?<age>[0-9]+) $age;\n    default 0;\n  }\n" +
            listen(hop) + to(origin) +
            "      add_header X-Accel-Expires $accel_expires;\n    }\n  }\n" +
            "  proxy_cache_path " + logs / "cache" + " keys_zone=cdn:1m;\n" + listen(cdn) +
            to(hop) +
            "      proxy_cache cdn;\n      proxy_cache_revalidate on;\n"
            "      proxy_ignore_headers Cache-Control Expires;\n    }\n  }\n";
        const TNginx nginx(http, {origin, hop, cdn});
        const std::string site = "http://127.0.0.1:" + std::to_string(cdn) + "/game/";
        const std::string base = site + (releases ? "current/" : "");
        const std::string originLog = logs / "origin.log";
        auto originSince = [&](size_t from) {
            const std::string log = fs::exists(originLog) ? ReadFile(originLog) : "";
            return log.substr(std::min(from, log.size()));
        };
        auto verify = [&](const std::string& url) {
            const auto r = Cli({"verify", url, "--retries", "0"});
            EXPECT_EQ(r.Status, 0) << r.Out << r.Err << nginx.ErrorLog();
        };

        verify(base); // the CDN keeps every archive
        f.MakeVersion(2);
        const auto second = PublishToFolder(options);
        ASSERT_EQ(second.Plan.Changed.size(), 1u);
        const size_t mark = originSince(0).size();
        verify(base); // right after the publish
        const std::string asked = originSince(mark);
        const std::string root = "/game/" + std::string(releases ? "current/" : "");
        for (const char* unchanged : {"same.dat.lzma", "sub/same.dat.lzma"})
            EXPECT_NE(asked.find("304 " + root + unchanged + "\n"), std::string::npos) << asked;
        EXPECT_NE(asked.find("200 " + root + "changed.dat.lzma\n"), std::string::npos) << asked;
        EXPECT_NE(asked.find("200 " + root + "patchlist.xml\n"), std::string::npos) << asked;
        if (!releases)
            continue;
        // A release's URLs: after one read, from the cache alone.
        const std::string release = site + "releases/" + second.Release + "/";
        verify(release);
        const size_t before = originSince(0).size();
        verify(release);
        EXPECT_EQ(originSince(before), "");
    }
}

} // namespace
} // namespace korvane::test
