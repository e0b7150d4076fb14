#include "CliTestUtil.h"

#include "model/ProjectCommit.h"

#include <nlohmann/json.hpp>

#include <set>

namespace korvane::cli::test {
namespace {

using nlohmann::json;

// A project with one entry, and next to it what prune must and must not remove.
struct PruneFixture {
    TempDir In, Proj, Outside;
    PruneFixture() {
        MakeTree(In, {{"a.dat", SampleBytes(3000, 1)}, {"sub\\b.dat", "b"}});
        EXPECT_EQ(Cli({"new", In.Path(), Proj.Path(), "--quiet"}).Status, 0);
        WriteFile(Proj / "orphan\\deep\\x.dat.lzma", "orphan archive"); // folders emptied
        WriteFile(Proj / "sub\\old.dat.lzma", "orphan beside a listed archive");
        WriteFile(Proj / "a.dat.lzma.part", "stale staging file");
        WriteFile(Proj / "patchlist.xml.1234abcd.tmp", "stale list");
        fs::create_directories(Proj / "empty-before");
        // Links to outside: neither followed nor removed, and their targets untouched.
        WriteFile(Outside / "canary.lzma", "canary");
        WriteFile(Outside / "dir\\inner.lzma", "inner");
        fs::create_directory_symlink(Outside / "dir", Proj / "linked-dir");
        fs::create_symlink(Outside / "canary.lzma", Proj / "linked.lzma");
        fs::create_directories(Proj / "only-link");
        fs::create_symlink(Outside / "canary.lzma", Proj / "only-link\\l.lzma");
    }
    void CheckUntouched() const {
        EXPECT_EQ(ReadFile(Outside / "canary.lzma"), "canary");
        EXPECT_EQ(ReadFile(Outside / "dir\\inner.lzma"), "inner");
        EXPECT_TRUE(fs::is_symlink(Proj / "linked-dir"));
        EXPECT_TRUE(fs::is_symlink(Proj / "linked.lzma"));
        EXPECT_TRUE(fs::is_symlink(Proj / "only-link\\l.lzma"));
        EXPECT_TRUE(fs::exists(Proj / "patchlist.xml"));
        EXPECT_TRUE(fs::exists(Proj / "empty-before"));
        EXPECT_EQ(Cli({"verify", Proj.Path()}).Status, 0);
    }
};

// The stale temporary index is not among them: taking the project's lock already removed it,
// as every command does with what a stopped run left.
const std::set<std::string> Orphans = {"a.dat.lzma.part", "orphan\\", "orphan\\deep\\",
                                       "orphan\\deep\\x.dat.lzma", "sub\\old.dat.lzma"};

TEST(CliPrune, DryRunThenPrune) {
    PruneFixture f;
    const auto dry = Cli({"prune", f.Proj.Path(), "--dry-run", "--json"});
    ASSERT_EQ(dry.Status, 0) << dry.Err;
    const json planned = json::parse(dry.Out);
    EXPECT_EQ(planned.at("version"), 1);
    EXPECT_EQ(planned.at("dry_run"), true);
    std::set<std::string> names;
    for (const auto& r : planned.at("removed"))
        names.insert(r.at("name").get<std::string>());
    EXPECT_EQ(names, Orphans);
    EXPECT_TRUE(fs::exists(f.Proj / "orphan\\deep\\x.dat.lzma")) << "a dry run removes nothing";
    EXPECT_TRUE(fs::exists(f.Proj / "a.dat.lzma.part"));

    const auto pruned = Cli({"prune", f.Proj.Path()});
    ASSERT_EQ(pruned.Status, 0) << pruned.Err;
    std::istringstream lines(pruned.Out);
    std::set<std::string> printed;
    std::string last;
    for (std::string line; std::getline(lines, line);)
        printed.insert(last = line);
    printed.erase(last);
    EXPECT_EQ(last, "5 removed");
    EXPECT_EQ(printed, Orphans);
    for (const auto& name : Orphans)
        EXPECT_FALSE(fs::exists(f.Proj / name)) << name;
    EXPECT_FALSE(fs::exists(f.Proj / "patchlist.xml.1234abcd.tmp"));
    EXPECT_FALSE(fs::exists(f.Proj / "patchlist.xml.1234abcd.tmp"));
    f.CheckUntouched();

    // Nothing is left to do.
    EXPECT_EQ(Cli({"prune", f.Proj.Path()}).Out, "0 removed\n");
}

// -q drops the names and the count, not the work; --json still prints its document.
TEST(CliPrune, QuietPrintsOnlyJson) {
    struct Case {
        std::vector<std::string> Options;
        bool Json;
        bool Removes;
    };
    const std::vector<Case> cases = {
        {{"-q"}, false, true},
        {{"--quiet", "--json"}, true, true},
        {{"-q", "-n"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Options.back());
        PruneFixture f;
        std::vector<std::string> args = {"prune", f.Proj.Path()};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const auto r = Cli(args);
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        if (c.Json) {
            const json document = json::parse(r.Out);
            std::set<std::string> names;
            for (const auto& removed : document.at("removed"))
                names.insert(removed.at("name").get<std::string>());
            EXPECT_EQ(names, Orphans);
        } else {
            EXPECT_EQ(r.Out, "");
        }
        for (const auto& name : Orphans)
            EXPECT_EQ(fs::exists(f.Proj / name), !c.Removes) << name;
        f.CheckUntouched();
    }
}

// Another run's staging is live while it holds the project: prune does not touch it.
TEST(CliPrune, NotWhileAnotherRunWorks) {
    PruneFixture f;
    {
        const TProjectLock other(f.Proj.Path(), TLockMode::Exclusive, false);
        WriteFile(f.Proj / ".korvane-staging-0123456789abcdef\\0", "live");
        const auto r = Cli({"prune", f.Proj.Path()});
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find("in use by another run"), std::string::npos) << r.Err;
        EXPECT_EQ(ReadFile(f.Proj / ".korvane-staging-0123456789abcdef\\0"), "live");
        EXPECT_TRUE(fs::exists(f.Proj / "orphan\\deep\\x.dat.lzma"));
    }
    // Once it is gone, its leftovers are taken by the lock and the orphans by prune.
    const auto r = Cli({"prune", f.Proj.Path()});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_FALSE(fs::exists(f.Proj / ".korvane-staging-0123456789abcdef"));
    EXPECT_FALSE(fs::exists(f.Proj / "orphan"));
    f.CheckUntouched();
}

TEST(CliPrune, NeedsAList) {
    TempDir proj;
    WriteFile(proj / "x.lzma", "x");
    const auto r = Cli({"prune", proj.Path()});
    EXPECT_EQ(r.Status, 2);
    EXPECT_TRUE(fs::exists(proj / "x.lzma"));
}

} // namespace
} // namespace korvane::cli::test
