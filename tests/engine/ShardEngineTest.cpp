#include "CliTestUtil.h"

#include <sys/wait.h>

namespace korvane::cli::test {
namespace {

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
    for (int i = 0; i < 12; ++i)
        tree["f" + std::to_string(i) + ".dat"] = SampleBytes(3000u * i, static_cast<uint32_t>(i));
    tree["sub\\deep\\x.bin"] = SampleBytes(70000, 99);
    tree["sub\\empty"] = "";
    MakeTree(in, tree);

    const std::string cli = KORVANE_CLI_PATH;
    const std::string single = work / "single/", sharded = work / "sharded/";
    ASSERT_EQ(
        std::system((Quoted(cli) + " new -q " + Quoted(in.Path()) + " " + Quoted(single)).c_str()),
        0);

    const std::string job = Quoted(cli) + " new -q --jobs 1 " + Quoted(in.Path()) + " " +
                            Quoted(sharded) + " --shard auto";
    const std::string inCluster = "sbatch --wait --array=0-2 --chdir=" + Quoted(work.Path()) +
                                  " --output=" + Quoted(work / "slurm-%a.out") + " --wrap " +
                                  Quoted(job) + " && " + Quoted(cli) + " merge " + Quoted(sharded);
    const std::string command = "timeout 240 bash " + Quoted(KORVANE_SLURM_LOCAL) + " bash -c " +
                                Quoted(inCluster) + " > " + Quoted(work / "engine.log") + " 2>&1";
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const bool onCi = std::getenv("CI") != nullptr;
    if (status == 77)
        GTEST_SKIP() << "Slurm is not installed here or we are not root";
    if (status == 75 && !onCi)
        GTEST_SKIP() << "the local Slurm cluster did not start:\n" << ReadFile(work / "engine.log");
    ASSERT_EQ(status, 0) << ReadFile(work / "engine.log");

    EXPECT_EQ(ReadFile(sharded + "patchlist.xml"), ReadFile(single + "patchlist.xml"));
    EXPECT_EQ(ArchivesBelow(sharded), ArchivesBelow(single));
    for (const auto& entry : fs::directory_iterator(sharded))
        EXPECT_NE(entry.path().filename().string().rfind(".korvane-shard-", 0), 0u)
            << entry.path() << " was left behind";
}

} // namespace
} // namespace korvane::cli::test
