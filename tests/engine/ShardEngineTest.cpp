/*
 * Runs the command-line program under a local Slurm cluster and checks that a sharded build plus a
 * merge gives the same patchlist.xml and archives as one plain new run. Each command line nests
 * quoted commands inside one another, each level wrapped by Quoted, and runs through std::system
 * with its output in engine.log. The exit status then decides between a skip, a failure or the
 * content checks.
 */
#include "CliTestUtil.h"

#include <sys/wait.h>

namespace korvane::cli::test {
namespace {

// Each ' inside becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s' and the
// result can be quoted again at the next level.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A Slurm job array builds the shards, a merge joins them: the same project, byte for byte,
// as one new on one machine.
TEST(ShardEngine, SlurmArrayAndMergeEqualOneBuild) {
    TempDir in, work;
    Tree tree;
    // Twelve files of 0 to 33000 bytes, each with its own seed, plus one file two folders deep and
    // an empty one.
    for (int i = 0; i < 12; ++i)
        tree["f" + std::to_string(i) + ".dat"] = SampleBytes(3000u * i, static_cast<uint32_t>(i));
    tree["sub\\deep\\x.bin"] = SampleBytes(70000, 99);
    tree["sub\\empty"] = "";
    MakeTree(in, tree);

    const std::string cli = KORVANE_CLI_PATH;
    // Both end in a slash because the checks below append file names by plain string
    // concatenation.
    const std::string single = work / "single/", sharded = work / "sharded/";
    ASSERT_EQ(
        std::system((Quoted(cli) + " new -q " + Quoted(in.Path()) + " " + Quoted(single)).c_str()),
        0);

    const std::string job = Quoted(cli) + " new -q --jobs 1 " + Quoted(in.Path()) + " " +
                            Quoted(sharded) + " --shard auto";
    // sbatch --wait returns only after all three tasks 0-2 have ended, so the merge runs after the
    // whole array and only if sbatch succeeded.
    const std::string inCluster = "sbatch --wait --array=0-2 --chdir=" + Quoted(work.Path()) +
                                  " --output=" + Quoted(work / "slurm-%a.out") + " --wrap " +
                                  Quoted(job) + " && " + Quoted(cli) + " merge " + Quoted(sharded);
    // KORVANE_SLURM_LOCAL gets the inner bash -c command as its arguments, and timeout 240 bounds
    // the whole run.
    const std::string command = "timeout 240 bash " + Quoted(KORVANE_SLURM_LOCAL) + " bash -c " +
                                Quoted(inCluster) + " > " + Quoted(work / "engine.log") + " 2>&1";
    const int raw = std::system(command.c_str());
    // A run ended by a signal has no exit status, counts as -1 and fails the assertion below.
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const bool onCi = std::getenv("CI") != nullptr;
    // 77 skips everywhere and 75 only off CI, so on CI a cluster that does not start fails the
    // test.
    if (status == 77)
        GTEST_SKIP() << "Slurm is not installed here or we are not root";
    if (status == 75 && !onCi)
        GTEST_SKIP() << "the local Slurm cluster did not start:\n" << ReadFile(work / "engine.log");
    ASSERT_EQ(status, 0) << ReadFile(work / "engine.log");

    EXPECT_EQ(ReadFile(sharded + "patchlist.xml"), ReadFile(single + "patchlist.xml"));
    EXPECT_EQ(ArchivesBelow(sharded), ArchivesBelow(single));
    // rfind at position 0 matches only a prefix, so no entry whose name starts with
    // .korvane-shard- may remain after the merge.
    for (const auto& entry : fs::directory_iterator(sharded))
        EXPECT_NE(entry.path().filename().string().rfind(".korvane-shard-", 0), 0u)
            << entry.path() << " was left behind";
}

// The bash block that follows "<!-- slurm-example: NAME -->" in docs/distributed.md.
std::string DocumentedBlock(const std::string& name) {
    const std::string doc = ReadFile(KORVANE_SOURCE_DIR "/docs/distributed.md");
    const std::string marker = "<!-- slurm-example: " + name + " -->\n```bash\n";
    const size_t start = doc.find(marker);
    if (start == std::string::npos)
        return {};
    const size_t from = start + marker.size();
    // An absent marker gives an empty string, which the callers' ASSERT_NE checks reject; without
    // a closing fence, substr takes the rest of the file.
    return doc.substr(from, doc.find("```", from) - from);
}

std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes past the inserted text, so a replacement that contains from is not
    // matched again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The Slurm example of docs/distributed.md as it stands there, with only its folders moved:
// it builds what one new builds, and when the shards fail the merge is cancelled, not left
// pending.
TEST(ShardEngine, DocumentedSlurmExampleRuns) {
    const std::string batch = DocumentedBlock("shards.sbatch"), submit = DocumentedBlock("submit");
    ASSERT_NE(batch.find("#SBATCH --array="), std::string::npos) << batch;
    ASSERT_NE(submit.find("sbatch"), std::string::npos) << submit;
    TempDir in, work;
    Tree tree;
    for (int i = 0; i < 10; ++i)
        tree["d" + std::to_string(i % 3) + "\\f" + std::to_string(i) + ".dat"] =
            SampleBytes(2000u * i, static_cast<uint32_t>(i));
    MakeTree(in, tree);
    const std::string cli = KORVANE_CLI_PATH;
    const std::string single = work / "single/";
    ASSERT_EQ(
        std::system((Quoted(cli) + " new -q " + Quoted(in.Path()) + " " + Quoted(single)).c_str()),
        0);

    // "good" builds the input; "bad" is given an input folder that does not exist.
    for (const auto& run : {std::pair<std::string, std::string>{"good", in.Path()},
                            {"bad", work / "no-such-input"}}) {
        fs::create_directories(work / run.first);
        // The documented release folder becomes the run's input, and the patch folder becomes
        // work/good-patch or work/bad-patch.
        auto moved = [&](const std::string& text) {
            return ReplacedAll(ReplacedAll(text, "/shared/release/1.5", run.second),
                               "/shared/patch/1.5", work / (run.first + "-patch"));
        };
        WriteFile(work / (run.first + "/shards.sbatch"), moved(batch));
        WriteFile(work / (run.first + "/submit.sh"), moved(submit));
    }
    // Both submitted, then wait until the queue is empty: a merge left pending never ends.
    const std::string inCluster =
        "export PATH=" + Quoted(fs::path(cli).parent_path().string()) + ":$PATH && cd " +
        Quoted(work / "good") + " && bash submit.sh && cd " + Quoted(work / "bad") +
        " && bash submit.sh && while [ -n \"$(squeue -h)\" ]; do sleep 1; done";
    // timeout 280 also ends the squeue loop; it then exits with 124, which the assertion below
    // names.
    const std::string command = "timeout 280 bash " + Quoted(KORVANE_SLURM_LOCAL) + " bash -c " +
                                Quoted(inCluster) + " > " + Quoted(work / "engine.log") + " 2>&1";
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const bool onCi = std::getenv("CI") != nullptr;
    // Here a missing Slurm skips the test only off CI.
    if (status == 77 && !onCi)
        GTEST_SKIP() << "Slurm is not installed here or we are not root";
    if (status == 75 && !onCi)
        GTEST_SKIP() << "the local Slurm cluster did not start:\n" << ReadFile(work / "engine.log");
    ASSERT_EQ(status, 0) << (status == 124 ? "a job stayed in the queue (pending for ever?)\n" : "")
                         << ReadFile(work / "engine.log");

    const std::string good = work / "good-patch/";
    EXPECT_EQ(ReadFile(good + "patchlist.xml"), ReadFile(single + "patchlist.xml"))
        << ReadFile(work / "good/logs/merge.out");
    EXPECT_EQ(ArchivesBelow(good), ArchivesBelow(single));
    EXPECT_EQ(ReadFile(work / "good/logs/merge.out"), "10 built, 0 unchanged, 0 failed\n");
    EXPECT_TRUE(fs::exists(work / "good/logs/shard-7.out"));

    EXPECT_FALSE(fs::exists(work / "bad-patch/patchlist.xml"));
    EXPECT_FALSE(fs::exists(work / "bad/logs/merge.out")) << "the merge ran";
    // The bad run fails in its shard, which reports the missing input; the merge never runs and no
    // patch list appears.
    EXPECT_NE(ReadFile(work / "bad/logs/shard-0.out").find("does not exist"), std::string::npos);
}

} // namespace
} // namespace korvane::cli::test
