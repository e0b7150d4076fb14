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
    EXPECT_EQ(ok.Out, "");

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

} // namespace
} // namespace korvane::test
