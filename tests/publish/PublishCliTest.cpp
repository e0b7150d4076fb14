// korvane-cli publish, releases and rollback: what they print and their exit statuses.
#include "PublishFixture.h"

#include "publish/DestLock.h"

#include <nlohmann/json.hpp>

namespace korvane::test {
namespace {

// True only when text begins with start, because rfind from position 0 can match nowhere but index
// 0. An empty start always counts as a match.
bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// One fixture carries every step, so the order matters: each command runs against the DEST the
// commands before it left. The cases below depend on exactly one release being there.
TEST(PublishCli, OutputAndExitStatuses) {
    TPublishFixture f;
    const std::string project = f.Project.Path(), dest = f.Dest.Path();

    // Fixture version 1 holds four files, hence "4 archives". The dry run must leave DEST without
    // a releases folder.
    auto r = Cli({"publish", project, dest, "--dry-run"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(StartsWith(r.Out, "would copy 4 archives, ")) << r.Out;
    EXPECT_NE(r.Out.find("\nwould switch current to releases/"), std::string::npos) << r.Out;
    EXPECT_FALSE(fs::exists(f.Dest / "releases"));

    r = Cli({"publish", project, dest, "-q"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "");
    // The same project published a second time finds its release already live and copies nothing.
    r = Cli({"publish", project, dest});
    EXPECT_TRUE(StartsWith(r.Out, "already live: releases/")) << r.Out;
    r = Cli({"releases", dest});
    EXPECT_EQ(r.Status, 0);
    // The listing is tab-separated. One release with 4 entries, marked live.
    EXPECT_NE(r.Out.find("\t4\t"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\tlive\n"), std::string::npos) << r.Out;
    // The live release id is the name of the folder that the current symlink points to.
    const std::string live = fs::read_symlink(f.Dest / "current").filename().string();
    r = Cli({"rollback", dest, "--to", live});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "already live: releases/" + live + "; nothing to do\n");
    r = Cli({"rollback", dest, "--to", live, "--json"});
    EXPECT_NE(r.Out.find("\"already_live\": true"), std::string::npos) << r.Out;

    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string Err; // part of the error line
    };
    // Every case must exit with status 2 and print an error line containing Err. "Nothing to roll
    // back to" holds only because one release exists so far.
    const std::vector<Case> cases = {
        {"nothing to roll back to", {"rollback", dest}, "has no release before"},
        {"a bad grace period", {"publish", project, dest, "--grace", "1w"}, "--grace: '1w'"},
        {"the other layout", {"publish", project, dest, "--in-place"}, "holds releases"},
        {"no project", {"publish", dest, dest}, "holds no patchlist.xml"},
        {"releases of a file", {"releases", project + "patchlist.xml"}, "is a file, not a folder"},
        {"releases of a bucket", {"releases", "s3://bucket/game/"}, "it has no releases"},
        {"rollback of a bucket", {"rollback", "s3://bucket/game/"}, "it has no releases"},
        {"another URL",
         {"publish", project, "https://cdn.example/game/"},
         "publish takes a folder"},
        {"a host read as an option",
         {"releases", "--", "-oProxyCommand=x:/srv"},
         "not a host name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        r = Cli(c.Args);
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
    }
    {
        // While this lock is held, publish refuses at once. The lock is released at the end of the
        // block, so the publishes below can go ahead.
        const TDestLock other(dest, false);
        r = Cli({"publish", project, dest});
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find("is in use by another publish"), std::string::npos) << r.Err;
    }
    // The names a CDN purge needs.
    f.MakeVersion(2);
    r = Cli({"publish", project, dest, "--json"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    const auto json = nlohmann::json::parse(r.Out);
    // Builds the expected one-element array. Name and url are equal because these ASCII names need
    // no percent-encoding.
    auto names = [](const char* first) {
        return nlohmann::json::array({nlohmann::json{{"name", first}, {"url", first}}});
    };
    EXPECT_EQ(json["archives"]["new"], names("new.dat.lzma"));
    EXPECT_EQ(json["archives"]["changed"], names("changed.dat.lzma"));
    EXPECT_EQ(json["archives"]["gone"], names("gone.dat.lzma"));
    EXPECT_EQ(json["plan"]["new"]["files"], 1); // the counts stay as they were

    // A damaged archive about to go out: its problems as verify words them, on standard error
    // with the error. (One that is not sent is not read.)
    f.MakeVersion(3);
    // The project archive is overwritten after the sync, so it no longer matches its index entry.
    // Publish must then exit 2 and print nothing on standard output, even with --json.
    WriteFile(f.Project / "changed.dat.lzma", "damaged");
    r = Cli({"publish", project, dest, "--json"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_TRUE(StartsWith(r.Err, "korvane-cli: changed.dat: archive CRC-32 is ")) << r.Err;
    EXPECT_NE(r.Err.find("the project has problems; nothing was published"), std::string::npos);
}

} // namespace
} // namespace korvane::test
