/*
 * Tests sharded builds, where `new` or `add` with `--shard K/N` leaves part files in a project and
 * `merge` combines them into what one unsharded build writes. Each test first makes a single-build
 * reference with Cli. It then builds shards, either one by one in-process or as child processes
 * started together by RunAtOnce. The patch list, archives and output of the merge are compared
 * with the reference. Other tests check that a merge of parts that do not belong together exits 2
 * and changes nothing, that failed files and the JSON summary come through the merge, and how
 * ParseShard reads K/N and job-engine variables.
 */
#include "CliTestUtil.h"

#include "cli/Commands.h"
#include "cli/ShardOption.h"

#include <nlohmann/json.hpp>

#include <spawn.h>
#include <sys/wait.h>

// posix_spawn receives this so each child process inherits the test's environment.
extern char** environ;

namespace korvane::cli::test {
namespace {

// Eight files covering an empty file, '\\'-separated nested folders, an uppercase name, names with
// '&' and a space, and two files of equal size whose different seeds make their contents differ.
const Tree ShardTree = {
    {"a.dat", SampleBytes(70000, 1)},
    {"B.txt", std::string(5000, 'x')},
    {"empty.bin", ""},
    {"sub\\deep\\f.dat", SampleBytes(1000, 2)},
    {"sub\\g&h.dat", SampleBytes(66000, 3)},
    {"sub\\with space.txt", SampleBytes(900, 4)},
    {"c.dat", SampleBytes(20000, 5)},
    {"d.dat", SampleBytes(20000, 6)},
};

std::string Part(const std::string& project, int k, int n) {
    // Name of the part file shard K of N leaves directly in the project folder. For example,
    // Part("p/", 2, 3) gives "p/.korvane-shard-2-of-3.part", so the project string must end with
    // '/'.
    return project + ".korvane-shard-" + std::to_string(k) + "-of-" + std::to_string(n) + ".part";
}

// Runs korvane-cli as its own process for each argument list at once; their statuses.
std::vector<int> RunAtOnce(const std::vector<std::vector<std::string>>& runs) {
    // Every process is spawned before any is waited for, so all shards run at the same time.
    std::vector<pid_t> pids;
    for (auto args : runs) {
        // argv[0] is the program path, and every run gets "--quiet".
        args.insert(args.begin(), KORVANE_CLI_PATH);
        args.push_back("--quiet");
        // The pointers point into args, which stays alive until posix_spawn returns, and
        // posix_spawn needs the trailing nullptr.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // A failed spawn is recorded as -1 so the wait loop below skips it.
        if (posix_spawn(&pid, KORVANE_CLI_PATH, nullptr, nullptr, argv.data(), environ) != 0)
            pid = -1;
        pids.push_back(pid);
    }
    std::vector<int> statuses;
    for (const pid_t pid : pids) {
        int raw = 0;
        // A status is -1 on a failed spawn, a failed wait or a signal-terminated child, and
        // otherwise the exit code.
        statuses.push_back(
            pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1);
    }
    return statuses;
}

std::vector<std::vector<std::string>> ShardRuns(const std::string& command, const std::string& a,
                                                const std::string& b, int n) {
    std::vector<std::vector<std::string>> runs;
    // One argument list per shard, with one job each. For example, n = 3 gives --shard 1/3, 2/3
    // and 3/3.
    for (int k = 1; k <= n; ++k)
        runs.push_back(
            {command, a, b, "--jobs", "1", "--shard", std::to_string(k) + "/" + std::to_string(n)});
    return runs;
}

// Nothing a shard leaves stays after a merge.
void ExpectNoShardFiles(const std::string& project) {
    // rfind(prefix, 0) is 0 only when the name starts with the prefix. Only the top level of the
    // project is checked, since directory_iterator does not recurse.
    for (const auto& entry : fs::directory_iterator(project))
        EXPECT_NE(entry.path().filename().string().rfind(".korvane-shard-", 0), 0u) << entry.path();
}

// Shards run as separate processes at once into one folder, for several N (N above the
// number of files leaves shards with nothing to do): the merge gives the single build's bytes.
TEST(CliShard, ShardsAsProcessesEqualOneBuild) {
    TempDir in, out;
    MakeTree(in, ShardTree);
    ASSERT_EQ(Cli({"new", in.Path(), out / "single/"}).Status, 0);
    const std::string list = ReadFile(out / "single/patchlist.xml");
    const Tree archives = ArchivesBelow(out / "single/");
    // N = 11 exceeds the eight files of ShardTree, so several shards get nothing to build.
    for (const int n : {1, 2, 3, 11}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        const std::string project = out / ("n" + std::to_string(n) + "/");
        // All N shards write into the same project folder at once.
        for (const int status : RunAtOnce(ShardRuns("new", in.Path(), project, n)))
            EXPECT_EQ(status, 0);
        const auto merged = Cli({"merge", project});
        EXPECT_EQ(merged.Status, 0) << merged.Err;
        // Eight built, one for each file of ShardTree, as the single build would report.
        EXPECT_EQ(merged.Out, "8 built, 0 unchanged, 0 failed\n");
        EXPECT_EQ(ReadFile(project + "patchlist.xml"), list);
        EXPECT_EQ(ArchivesBelow(project), archives);
        ExpectNoShardFiles(project);
    }
}

// CI artifacts: each shard in a folder of its own, all copied into one before the merge.
// No two shards write the same path, and running a shard again replaces its earlier result.
TEST(CliShard, SeparateFoldersCopiedIntoOne) {
    TempDir in, out;
    MakeTree(in, ShardTree);
    ASSERT_EQ(Cli({"new", in.Path(), out / "single/"}).Status, 0);
    std::set<std::string> written;
    for (int k = 1; k <= 3; ++k) {
        const std::string own = out / ("job" + std::to_string(k) + "/");
        const std::string shard = std::to_string(k) + "/3";
        ASSERT_EQ(Cli({"new", in.Path(), own, "--shard", shard}).Status, 0);
        // The same shard runs twice into its folder, so a rerun must leave a single result rather
        // than extra files.
        ASSERT_EQ(Cli({"new", in.Path(), own, "--shard", shard}).Status, 0);
        for (const auto& e : fs::recursive_directory_iterator(own)) {
            if (e.is_regular_file()) {
                // insert yields false when an earlier shard already wrote this relative path.
                EXPECT_TRUE(written.insert(fs::relative(e.path(), own).string()).second)
                    << e.path() << " is written by two shards";
            }
        }
        // Copying without an overwrite option fails on an existing file, so colliding shards would
        // also stop the copy.
        fs::copy(own, out / "merged/", fs::copy_options::recursive);
    }
    const auto merged = Cli({"merge", out / "merged/"});
    EXPECT_EQ(merged.Status, 0) << merged.Err;
    EXPECT_EQ(ReadFile(out / "merged/patchlist.xml"), ReadFile(out / "single/patchlist.xml"));
    EXPECT_EQ(ArchivesBelow(out / "merged/"), ArchivesBelow(out / "single/"));
}

struct RefusalCase {
    const char* Name;
    // Leaves parts in project (shards 1 to 3 of 3 of in unless changed) and returns the
    // message the merge must give.
    std::function<std::string(const TempDir& in, const TempDir& other, const std::string& project)>
        Prepare;
};

// Builds each listed shard of input into project. A failed shard records a test failure named by
// its K/N.
void Shards(const std::string& input, const std::string& project, std::vector<std::string> which) {
    for (const auto& shard : which)
        ASSERT_EQ(Cli({"new", input, project, "--shard", shard}).Status, 0) << shard;
}

// A merge of parts that are not the N shards of one build changes nothing and says why.
TEST(CliShard, MergeRefusesPartsThatDoNotFit) {
    // Each case leaves parts that must not merge and returns the start of the stderr the merge
    // must give.
    const std::vector<RefusalCase> cases = {
        {"missing",
         [](const TempDir& in, const TempDir&, const std::string& p) {
             Shards(in.Path(), p, {"1/3", "3/3"});
             return std::string("korvane-cli: shard 2 of 3 is missing\n");
         }},
        {"doubled",
         [](const TempDir& in, const TempDir&, const std::string& p) {
             Shards(in.Path(), p, {"1/3", "2/3", "3/3"});
             // A second file carrying shard 2 of 3 under another name. The expected message stops
             // at "(" because the merge lists the names after it.
             fs::copy_file(Part(p, 2, 3), p + ".korvane-shard-2-of-3 (1).part");
             return std::string("korvane-cli: shard 2 of 3 is doubled (");
         }},
        {"different N",
         [](const TempDir& in, const TempDir&, const std::string& p) {
             // A shard of a 2-way split next to a complete 3-way split.
             Shards(in.Path(), p, {"1/3", "2/3", "3/3", "2/2"});
             return std::string("korvane-cli: shard 2 of 2 (" + Part(p, 2, 2) +
                                ") belongs to a split into 2 shards, not 3\n");
         }},
        {"different input",
         [](const TempDir& in, const TempDir& other, const std::string& p) {
             Shards(in.Path(), p, {"1/3", "3/3"});
             // Shard 2 comes from other, whose a.dat has an extra '!' appended in the loop below.
             Shards(other.Path(), p, {"2/3"});
             return std::string(
                 "korvane-cli: shard 2 of 3 and shard 1 of 3 were built from different inputs\n");
         }},
        {"different level",
         [](const TempDir& in, const TempDir&, const std::string& p) {
             Shards(in.Path(), p, {"1/3", "2/3"});
             // Per the expected message, the other shards ran with level 2.
             EXPECT_EQ(Cli({"new", in.Path(), p, "--shard", "3/3", "--level", "3"}).Status, 0);
             return std::string("korvane-cli: shard 3 of 3 and shard 1 of 3 were built with "
                                "different options (new --level 3, new --level 2)\n");
         }},
        {"damaged part",
         [](const TempDir& in, const TempDir&, const std::string& p) {
             Shards(in.Path(), p, {"1/3", "2/3", "3/3"});
             const std::string text = ReadFile(Part(p, 2, 3));
             // Cuts the part file to half its length.
             WriteFile(Part(p, 2, 3), text.substr(0, text.size() / 2));
             return std::string("korvane-cli: The shard result \"" + Part(p, 2, 3) +
                                "\" is damaged: ");
         }},
        {"an archive gone",
         [](const TempDir& in, const TempDir&, const std::string& p) {
             Shards(in.Path(), p, {"1/3", "2/3", "3/3"});
             // The expected message shows a.dat falls to shard 1 of 3.
             fs::remove(p + "a.dat.lzma");
             return std::string("korvane-cli: shard 1 of 3: the archive of a.dat is missing");
         }},
        {"a staged archive gone",
         [](const TempDir& in, const TempDir& other, const std::string& p) {
             // Over an existing project every new archive waits in a staging folder; the
             // archive in place is another one.
             EXPECT_EQ(Cli({"new", other.Path(), p}).Status, 0);
             // With --force over an existing project, the new archives wait in per-shard staging
             // folders such as ".korvane-shard-1-of-3/".
             for (const char* shard : {"1/3", "2/3", "3/3"})
                 EXPECT_EQ(Cli({"new", in.Path(), p, "--shard", shard, "--force"}).Status, 0);
             // Removing shard 1's staging folder loses the new a.dat archive, while the old one
             // built from other stays in place.
             fs::remove_all(p + ".korvane-shard-1-of-3/");
             return std::string("korvane-cli: shard 1 of 3: the archive of a.dat is missing");
         }},
        {"no parts",
         [](const TempDir&, const TempDir&, const std::string& p) {
             // A project folder that holds no parts at all.
             fs::create_directories(p);
             return std::string("korvane-cli: There are no shard results in \"");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir in, other, out;
        MakeTree(in, ShardTree);
        // other differs from in only in the content of a.dat.
        Tree changed = ShardTree;
        changed["a.dat"] += "!";
        MakeTree(other, changed);
        const std::string project = out / "p/";
        const std::string message = c.Prepare(in, other, project);
        // ReadFile gives empty when the list does not exist, as in the "no parts" case, so that
        // case compares empty with empty.
        const std::string list = ReadFile(project + "patchlist.xml");
        // Every path in the project is recorded, so the merge must neither add nor remove
        // anything. Only the patch list is compared by content.
        std::set<std::string> before;
        for (const auto& e : fs::recursive_directory_iterator(project))
            before.insert(e.path().string());

        const auto merged = Cli({"merge", project});
        // Exit status 2 for every refusal.
        EXPECT_EQ(merged.Status, 2);
        // Only a prefix is compared, since several messages end in details such as file names or
        // reasons.
        EXPECT_EQ(merged.Err.substr(0, message.size()), message) << merged.Err;
        EXPECT_EQ(merged.Out, "");
        std::set<std::string> after;
        for (const auto& e : fs::recursive_directory_iterator(project))
            after.insert(e.path().string());
        EXPECT_EQ(after, before);
        EXPECT_EQ(ReadFile(project + "patchlist.xml"), list);
    }
}

// A file that cannot be read fails in its shard, which still succeeds; the merge names it,
// exits 1 and writes what one build would have written.
TEST(CliShard, FailedFileIsListedByTheMerge) {
    TempDir in, out;
    MakeTree(in, ShardTree);
    // `in /` turns "sub\\pipe" into sub/pipe, a FIFO that makes the single build fail with exit 1.
    ASSERT_EQ(::mkfifo((in / "sub\\pipe").c_str(), 0600), 0);
    const auto single = Cli({"new", in.Path(), out / "single/"});
    ASSERT_EQ(single.Status, 1);

    const std::string project = out / "p/";
    std::string shardErrors;
    for (const char* shard : {"1/2", "2/2"}) {
        const auto r = Cli({"new", in.Path(), project, "--shard", shard, "--quiet"});
        // A shard exits 0 even when one of its files failed.
        EXPECT_EQ(r.Status, 0) << r.Err;
        shardErrors += r.Err;
    }
    // The failure is reported by whichever shard got the pipe, so the stderr of both shards is
    // searched.
    EXPECT_NE(shardErrors.find("korvane-cli: sub\\pipe: "), std::string::npos) << shardErrors;

    const auto merged = Cli({"merge", project});
    EXPECT_EQ(merged.Status, 1);
    // The merge repeats the single build's stderr and stdout exactly.
    EXPECT_EQ(merged.Err, single.Err);
    EXPECT_EQ(merged.Out, single.Out);
    EXPECT_EQ(ReadFile(project + "patchlist.xml"), ReadFile(out / "single/patchlist.xml"));
    ExpectNoShardFiles(project);
}

// merge --json is the summary a single build prints: the same counts and failed files.
TEST(CliShard, MergeJsonIsTheBuildSummary) {
    TempDir in, out;
    MakeTree(in, ShardTree);
    ASSERT_EQ(::mkfifo((in / "sub\\pipe").c_str(), 0600), 0);
    const auto single = Cli({"new", in.Path(), out / "single/", "--json"});
    ASSERT_EQ(single.Status, 1);

    const std::string project = out / "p/";
    for (const char* shard : {"1/2", "2/2"})
        ASSERT_EQ(Cli({"new", in.Path(), project, "--shard", shard, "--quiet"}).Status, 0);
    // --quiet is given so only the JSON summary is on stdout.
    const auto merged = Cli({"merge", project, "--json", "--quiet"});
    EXPECT_EQ(merged.Status, 1);
    EXPECT_EQ(merged.Err, single.Err);
    auto summary = nlohmann::json::parse(merged.Out);
    auto built = nlohmann::json::parse(single.Out);
    EXPECT_EQ(summary.at("command"), "merge");
    EXPECT_EQ(summary.at("project"), project);
    EXPECT_FALSE(summary.contains("input")) << "a merge reads no input";
    // Drops the keys that legitimately differ between a merge and a build. Then every remaining
    // count and failed entry must be equal.
    for (auto* document : {&summary, &built})
        for (const char* where : {"command", "project", "input"})
            document->erase(where);
    EXPECT_EQ(summary, built);
    ExpectNoShardFiles(project);
}

// add --shard over a project: unchanged files keep their archives untouched, the rest are
// built; the merged list is the one a plain add writes. A list changed between the shards
// and the merge is refused.
TEST(CliShard, AddShardsOverAProject) {
    TempDir in, next, out;
    MakeTree(in, ShardTree);
    Tree changed = ShardTree;
    // Compared with in, next changes a.dat's content, adds sub\\new.dat and changes only the case
    // of f.dat's path. The copy on the next line must come before the erase.
    changed["a.dat"] = SampleBytes(50000, 7);
    changed["sub\\new.dat"] = SampleBytes(3000, 8);
    changed["Sub\\Deep\\F.dat"] = changed["sub\\deep\\f.dat"];
    changed.erase("sub\\deep\\f.dat");
    MakeTree(next, changed);

    const std::string plain = out / "plain/", sharded = out / "sharded/";
    ASSERT_EQ(Cli({"new", in.Path(), plain}).Status, 0);
    // plain and sharded start as identical projects. Every file in sharded is passed through Age,
    // so IsAged later tells which files a step rewrote.
    fs::copy(plain, sharded, fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(sharded))
        if (e.is_regular_file())
            Age(e.path().string());

    const auto reference = Cli({"add", plain, next.Path()});
    ASSERT_EQ(reference.Status, 0) << reference.Err;
    // For add, the project comes before the input.
    for (const int status : RunAtOnce(ShardRuns("add", sharded, next.Path(), 3)))
        EXPECT_EQ(status, 0);
    // Shards only stage their results: the list and the listed archives stay as they were until
    // the merge.
    EXPECT_TRUE(IsAged(sharded + "patchlist.xml")) << "a shard touched the list";
    EXPECT_TRUE(IsAged(sharded + "a.dat.lzma")) << "a shard replaced a listed archive";
    EXPECT_TRUE(IsAged(sharded + "sub/deep/f.dat.lzma")) << "a shard removed a listed archive";
    // Another command clears what a stopped run left; the shards' results are not that.
    fs::create_directories(sharded + ".korvane-staging-0123456789abcdef");
    // list clears the staging-named folder left over from a stopped run, but keeps the shards'
    // part files.
    ASSERT_EQ(Cli({"list", sharded}).Status, 0);
    EXPECT_FALSE(fs::exists(sharded + ".korvane-staging-0123456789abcdef"));
    EXPECT_TRUE(fs::exists(sharded + ".korvane-shard-1-of-3.part"));

    const auto merged = Cli({"merge", sharded});
    EXPECT_EQ(merged.Status, 0) << merged.Err;
    EXPECT_EQ(merged.Out, reference.Out);
    EXPECT_EQ(ReadFile(sharded + "patchlist.xml"), ReadFile(plain + "patchlist.xml"));
    EXPECT_EQ(ArchivesBelow(sharded), ArchivesBelow(plain));
    // Unchanged files keep their archives after the merge, and the changed a.dat gets a new one.
    EXPECT_TRUE(IsAged(sharded + "c.dat.lzma"));
    EXPECT_TRUE(IsAged(sharded + "sub/g&h.dat.lzma"));
    EXPECT_FALSE(IsAged(sharded + "a.dat.lzma"));
    ExpectNoShardFiles(sharded);

    // The list moves on after the shards read it: their parts no longer fit.
    for (const char* shard : {"1/2", "2/2"})
        ASSERT_EQ(Cli({"add", sharded, in.Path(), "--shard", shard}).Status, 0);
    // The delete changes the list after both shards read it, so their parts no longer fit it.
    ASSERT_EQ(Cli({"delete", sharded, "c.dat"}).Status, 0);
    const std::string list = ReadFile(sharded + "patchlist.xml");
    const auto refused = Cli({"merge", sharded});
    EXPECT_EQ(refused.Status, 2);
    EXPECT_NE(refused.Err.find("changed after the shards read it"), std::string::npos)
        << refused.Err;
    // The refused merge leaves the list as delete wrote it.
    EXPECT_EQ(ReadFile(sharded + "patchlist.xml"), list);
}

struct ShardOptionCase {
    const char* Text;
    std::map<std::string, std::string> Environment;
    TShard Expected; // Index 0: refused with a message holding Error
    const char* Error;
};

TEST(CliShard, ShardOptionAndEngineVariables) {
    // The auto cases fix these mappings. SLURM gives K = (ID − MIN) / STEP + 1, so ID 8, MIN 4,
    // STEP 2 gives 3 of COUNT 4. JOB_COMPLETION_INDEX counts from 0, with N from KORVANE_SHARDS.
    // CI_NODE_INDEX is taken as K directly.
    const std::vector<ShardOptionCase> cases = {
        {"1/1", {}, {1, 1}, ""},
        {"3/8", {}, {3, 8}, ""},
        {"0/8", {}, {0, 0}, "K must lie between 1 and N"},
        {"9/8", {}, {0, 0}, "K must lie between 1 and N"},
        {"1/0", {}, {0, 0}, "K must lie between 1 and N"},
        {"2", {}, {0, 0}, "--shard must be K/N (such as 2/8) or auto, not '2'"},
        {"a/b", {}, {0, 0}, "--shard must be K/N"},
        {"1/2/3", {}, {0, 0}, "--shard must be K/N"},
        {" 1/2", {}, {0, 0}, "--shard must be K/N"},
        {"auto", {}, {0, 0}, "--shard auto found no job engine"},
        {"auto",
         {{"SLURM_ARRAY_TASK_ID", "0"},
          {"SLURM_ARRAY_TASK_MIN", "0"},
          {"SLURM_ARRAY_TASK_COUNT", "3"}},
         {1, 3},
         ""},
        {"auto",
         {{"SLURM_ARRAY_TASK_ID", "7"},
          {"SLURM_ARRAY_TASK_MIN", "5"},
          {"SLURM_ARRAY_TASK_COUNT", "3"}},
         {3, 3},
         ""},
        {"auto",
         {{"SLURM_ARRAY_TASK_ID", "8"},
          {"SLURM_ARRAY_TASK_MIN", "4"},
          {"SLURM_ARRAY_TASK_COUNT", "4"},
          {"SLURM_ARRAY_TASK_STEP", "2"}},
         {3, 4},
         ""},
        {"auto",
         {{"SLURM_ARRAY_TASK_ID", "9"},
          {"SLURM_ARRAY_TASK_MIN", "1"},
          {"SLURM_ARRAY_TASK_COUNT", "3"}},
         {0, 0},
         "gives shard 9 of 3"},
        {"auto",
         {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}},
         {0, 0},
         "SLURM_ARRAY_TASK_ID is set but SLURM_ARRAY_TASK_MIN is not set"},
        {"auto", {{"JOB_COMPLETION_INDEX", "0"}, {"KORVANE_SHARDS", "4"}}, {1, 4}, ""},
        {"auto", {{"JOB_COMPLETION_INDEX", "3"}, {"KORVANE_SHARDS", "4"}}, {4, 4}, ""},
        {"auto", {{"JOB_COMPLETION_INDEX", "2"}}, {0, 0}, "KORVANE_SHARDS is not set"},
        {"auto", {{"JOB_COMPLETION_INDEX", "x"}}, {0, 0}, "not a whole number: 'x'"},
        {"auto", {{"CI_NODE_INDEX", "2"}, {"CI_NODE_TOTAL", "5"}}, {2, 5}, ""},
        {"auto", {{"CI_NODE_INDEX", "2"}}, {0, 0}, "CI_NODE_TOTAL is not set"},
    };
    for (const auto& c : cases) {
        std::string trace = c.Text;
        for (const auto& [name, value] : c.Environment)
            trace += " " + name + "=" + value;
        SCOPED_TRACE(trace);
        // ParseShard reads variables through this lookup. It answers from the case's map and gives
        // nullptr for any absent name, so the process environment plays no part.
        const auto environment = [&](const char* name) -> const char* {
            const auto found = c.Environment.find(name);
            return found == c.Environment.end() ? nullptr : found->second.c_str();
        };
        // An expected Index of 0 marks a case that must throw TUsageError.
        if (c.Expected.Index == 0) {
            try {
                ParseShard(c.Text, environment);
                ADD_FAILURE() << "accepted";
            } catch (const TUsageError& e) {
                EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
            }
        } else {
            EXPECT_EQ(ParseShard(c.Text, environment), c.Expected);
        }
    }
    // Through the command line: a bad value is a usage error before anything is built.
    TempDir in, out;
    // 4/3 is refused with exit 2 before the project folder is created.
    const auto r = Cli({"new", in.Path(), out / "p", "--shard", "4/3"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_FALSE(fs::exists(out / "p"));
}

} // namespace
} // namespace korvane::cli::test
