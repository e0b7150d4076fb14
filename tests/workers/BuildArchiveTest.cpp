/*
 * Tests BuildArchive, which takes a source named with backslashes under an input folder. It
 * checksums the source, compresses it at a given level into a staging path and checksums the
 * archive. It returns a TBuildResult holding a state, a failure message and a patch item, and
 * fills in the original item's checksum through its reference. HookLog records the OnStep calls
 * and the progress reports. The tests cover step order and report bounds, and show that a build
 * with a caller-supplied encoder matches one without. They also cover missing sources, failures
 * that keep the previous archive, the reuse hook, and calls from several threads.
 */
#include "WorkerTestUtil.h"

#include "workers/BuildArchive.h"
#include "workers/ChecksumFile.h"
#include "workers/CompressFile.h"

#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <tuple>

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Only the name and size are set; the checksum is left for BuildArchive to fill in through the
// reference it is given.
TFileItem Item(const std::string& name, int64_t size) {
    TFileItem f;
    f.FileName = name;
    f.Size = size;
    return f;
}

// Where a build stages its archive; the commit that moves it into place is ProjectCommit's.
std::string Staged(const test::TempDir& stage, int n = 0) {
    // Each n gives its own path, so builds within one test never share a staging file.
    return stage / ("s" + std::to_string(n));
}

struct HookLog {
    std::vector<std::pair<TBuildStep, std::string>> Steps;
    test::Recorder Reports;
    // The returned hooks capture this, so the HookLog must outlive every build that uses them.
    TBuildHooks Hooks() {
        TBuildHooks h;
        h.OnStep = [this](TBuildStep step, const std::string& name) {
            Steps.emplace_back(step, name);
        };
        h.OnProgress = Reports.Event();
        return h;
    }
};

TEST(BuildArchive, BuildsIntoTheStagingPath) {
    test::TempDir in, out, stage;
    const std::string bytes = test::SampleBytes(150000);
    test::WriteFile(in / "sub/deep/f.dat", bytes);
    test::WriteFile(out / "sub/deep/f.dat.lzma", "stale archive");

    // The backslash name is resolved to the sub/deep folders written above.
    TFileItem f = Item("sub\\deep\\f.dat", 150000);
    HookLog run;
    TBuildResult r = BuildArchive(in.Path(), out.Path(), f, 2, Staged(stage), run.Hooks());
    ASSERT_EQ(r.State, TBuildResult::Status::Built) << r.Failure;
    using S = TBuildStep;
    // Steps are named by the file's base name only, and the archive checksum step by the archive's
    // name.
    EXPECT_EQ(run.Steps,
              (std::vector<std::pair<S, std::string>>{{S::OriginalChecksum, "f.dat"},
                                                      {S::Compression, "f.dat"},
                                                      {S::ArchiveChecksum, "f.dat.lzma"}}));

    const std::string archivePath = out / "sub/deep/f.dat.lzma";
    const std::string archive = test::ReadFile(Staged(stage));
    EXPECT_EQ(test::ReadFile(archivePath), "stale archive"); // replaced only by the commit
    EXPECT_EQ(test::DecodeArchive(archive), bytes);
    EXPECT_EQ(archive.substr(1, 4), std::string("\x00\x00\x20\x00", 4)); // level 2
    EXPECT_EQ(f.Checksum, test::ZlibCrc(bytes));
    const TPatchItem& p = *r.Item;
    EXPECT_EQ(p.FileName, "sub\\deep\\f.dat.lzma");
    EXPECT_EQ(p.Checksum, test::ZlibCrc(archive));
    EXPECT_EQ(p.Size, static_cast<int64_t>(archive.size()));
    EXPECT_EQ(p.Original().FileName, "sub\\deep\\f.dat");
    EXPECT_EQ(p.Original().Checksum, test::ZlibCrc(bytes));
    EXPECT_EQ(p.Original().Size, 150000);
    // The output folder still holds only the old archive: the build leaves no other file beside
    // it.
    EXPECT_EQ(fs::directory_iterator(out / "sub/deep")->path().filename(), "f.dat.lzma");

    // Each job reports from its start to its end; the archive's checksum names the archive.
    const auto reports = run.Reports.Reports();
    ASSERT_FALSE(reports.empty());
    // The first report gives the native path of the source, position 0 and the full size of
    // 150,000.
    EXPECT_EQ(reports.front(), (test::Report{in / "sub/deep/f.dat", 0, 150000}));
    const auto size = static_cast<int64_t>(archive.size());
    EXPECT_EQ(reports.back(), (test::Report{archivePath, size, size}));
}

// A pool thread's build (its own encoder, small files read once) writes what the window's
// worker threads write, on both sides of the one-read limit.
TEST(BuildArchive, CallingThreadBuildsWhatWorkerThreadsBuild) {
    test::TempDir in, out, stage;
    // One encoder is reused for all four sizes and handed only to the direct runs; the threaded
    // runs leave Encoder unset.
    TLzmaEncoder encoder;
    // An empty file, a small one, and files on both sides of WholeReadLimit.
    const int64_t sizes[] = {0, 600, WholeReadLimit, WholeReadLimit + 1};
    int n = 0;
    for (const int64_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string name = "f" + std::to_string(size);
        // ++n gives each size its own sample seed and its own staging pair: 2n for the threaded
        // run and 2n+1 for the direct run.
        test::WriteFile(in / name, test::SampleBytes(static_cast<size_t>(size), ++n));
        TFileItem threaded = Item(name, size), direct = Item(name, size);
        HookLog threadedRun, directRun;
        TBuildHooks directHooks = directRun.Hooks();
        directHooks.Encoder = &encoder;
        const TBuildResult a = BuildArchive(in.Path(), out.Path(), threaded, 3,
                                            Staged(stage, 2 * n), threadedRun.Hooks());
        const TBuildResult b =
            BuildArchive(in.Path(), out.Path(), direct, 3, Staged(stage, 2 * n + 1), directHooks);
        ASSERT_EQ(a.State, TBuildResult::Status::Built) << a.Failure;
        ASSERT_EQ(b.State, TBuildResult::Status::Built) << b.Failure;
        // Both ways must write byte-identical archives.
        EXPECT_EQ(test::ReadFile(Staged(stage, 2 * n + 1)), test::ReadFile(Staged(stage, 2 * n)));
        EXPECT_EQ(std::make_tuple(direct.Checksum, b.Item->Checksum, b.Item->Size),
                  std::make_tuple(threaded.Checksum, a.Item->Checksum, a.Item->Size));
        EXPECT_EQ(directRun.Steps, threadedRun.Steps);
        const auto x = threadedRun.Reports.Reports(), y = directRun.Reports.Reports();
        ASSERT_FALSE(x.empty() || y.empty());
        // Only the first and last reports are compared; the reports in between are not checked.
        EXPECT_EQ(std::make_pair(y.front(), y.back()), std::make_pair(x.front(), x.back()));
    }
}

TEST(BuildArchive, OtherLevelsAndMissingSources) {
    test::TempDir in, out, stage;
    test::WriteFile(in / "a.txt", "hello");
    TFileItem a = Item("a.txt", 5);
    // Level 1 with empty hooks: a build does not need any hook to be set.
    TBuildResult r = BuildArchive(in.Path(), out.Path(), a, 1, Staged(stage), {});
    ASSERT_EQ(r.State, TBuildResult::Status::Built);
    // Checks the first five header bytes that level 1 writes.
    EXPECT_EQ(test::ReadFile(Staged(stage)).substr(0, 5), std::string("\x5D\x00\x80\x00\x00", 5));

    TFileItem gone = Item("gone\\b.txt", 1);
    HookLog run;
    // The source and its folder are both absent.
    r = BuildArchive(in.Path(), out.Path(), gone, 2, Staged(stage, 1), run.Hooks());
    EXPECT_EQ(r.State, TBuildResult::Status::SourceMissing);
    EXPECT_EQ(r.Item, nullptr);
    // A missing source is detected before any step is reported. No output folder and no staging
    // file are made.
    EXPECT_TRUE(run.Steps.empty());
    EXPECT_FALSE(fs::exists(out / "gone"));
    EXPECT_FALSE(fs::exists(Staged(stage, 1)));
}

TEST(BuildArchive, FailedFilesKeepThePreviousArchive) {
    test::TempDir in, out, stage;
    // A named pipe as the source; the build must fail with "Not a regular file" and keep
    // pipe.lzma.
    ASSERT_EQ(::mkfifo((in / "pipe").c_str(), 0644), 0);
    test::WriteFile(out / "pipe.lzma", "previous");
    test::WriteFile(in / "file", "data");
    // A plain file stands where the folder for "blocked\x" would have to be made.
    test::WriteFile(out / "blocked", "a file where a folder should be");
    test::WriteFile(in / "blocked/x", "data");
    // A folder stands where the archive of "dir" would be created.
    fs::create_directories(out / "dir.lzma");
    test::WriteFile(in / "dir", "data");

    struct Case {
        std::string Name;
        std::string Failure; // part of the reason
        std::string PreviousArchive;
        bool ProjectWrite; // the project cannot take it, as on a full disk
    };
    const Case cases[] = {
        {"pipe", "Not a regular file", "pipe.lzma", false},
        {"blocked\\x", "\"blocked\" is not a folder", "", false},
        {"dir", "Cannot create file \"" + out / "dir.lzma" + "\". Is a directory", "", false},
        {"file", "Cannot create file \"" + out / "file.lzma" + "\"", "", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFileItem f = Item(c.Name, 4);
        // A staging path that cannot be created stands for a full disk; its message names
        // the archive.
        const std::string staged = c.ProjectWrite ? stage / "missing/x" : Staged(stage, n++);
        TBuildResult r = BuildArchive(in.Path(), out.Path(), f, 2, staged, {});
        EXPECT_EQ(r.State, c.ProjectWrite ? TBuildResult::Status::ProjectWriteFailed
                                          : TBuildResult::Status::Failed);
        EXPECT_EQ(r.Item, nullptr);
        EXPECT_NE(r.Failure.find(c.Failure), std::string::npos) << r.Failure;
        // No failure leaves a staging file behind.
        EXPECT_FALSE(fs::exists(staged));
        if (!c.PreviousArchive.empty()) {
            EXPECT_EQ(test::ReadFile(out / c.PreviousArchive), "previous");
        }
    }
    // The folder that blocked the archive is left in place.
    EXPECT_TRUE(fs::is_directory(out / "dir.lzma"));
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(out.Path()))
        left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    // Only what was there before remains: no failed case adds an archive, and "file" gets none
    // because its staging write failed.
    EXPECT_EQ(left, (std::vector<std::string>{"blocked", "dir.lzma", "pipe.lzma"}));
    // The staging folder is empty; not even the missing folder of the "file" case was created.
    EXPECT_TRUE(fs::is_empty(stage.Path()));
}

TEST(BuildArchive, ReuseHookKeepsTheArchive) {
    test::TempDir in, out, stage;
    test::WriteFile(in / "f", "contents");
    test::WriteFile(out / "f.lzma", "kept archive");
    // Staged(stage, reuse) turns the bool into 0 or 1, so the two passes stage to different paths.
    for (const bool reuse : {true, false}) {
        SCOPED_TRACE(reuse);
        TFileItem f = Item("f", 8);
        HookLog run;
        TBuildHooks hooks = run.Hooks();
        std::string asked;
        // The hook is given the original after its checksum is known, and the path of the existing
        // archive. A returned value reuses that archive with that checksum; nullopt builds a new
        // one.
        hooks.ReuseArchive = [&](const TFileItem& original,
                                 const std::string& path) -> std::optional<uint32_t> {
            EXPECT_EQ(original.Checksum, test::ZlibCrc("contents"));
            asked = path;
            return reuse ? std::optional<uint32_t>(1234) : std::nullopt;
        };
        TBuildResult r = BuildArchive(in.Path(), out.Path(), f, 2, Staged(stage, reuse), hooks);
        EXPECT_EQ(asked, out / "f.lzma");
        if (reuse) {
            EXPECT_EQ(r.State, TBuildResult::Status::Reused);
            EXPECT_EQ(r.Item->Checksum, 1234u);
            // 12 is the length of "kept archive": the size comes from the existing file, the
            // checksum from the hook.
            EXPECT_EQ(r.Item->Size, 12);
            EXPECT_EQ(test::ReadFile(out / "f.lzma"), "kept archive");
            // A reuse ends the build after a single step, with no compression, and stages nothing.
            EXPECT_EQ(run.Steps.size(), 1u);
            EXPECT_FALSE(fs::exists(Staged(stage, reuse)));
        } else {
            EXPECT_EQ(r.State, TBuildResult::Status::Built);
            EXPECT_EQ(test::DecodeArchive(test::ReadFile(Staged(stage, reuse))), "contents");
        }
    }
}

// The command-line program builds files on several threads at once.
TEST(BuildArchive, ParallelCalls) {
    test::TempDir in, out, stage;
    // Eight files over four threads: thread t builds indexes t and t + 4.
    constexpr int Files = 8;
    for (int i = 0; i < Files; ++i)
        test::WriteFile(in / ("d/f" + std::to_string(i)), test::SampleBytes(20000 + i, i));
    std::vector<TBuildResult> results(Files);
    std::vector<TFileItem> items;
    for (int i = 0; i < Files; ++i)
        items.push_back(Item("d\\f" + std::to_string(i), 20000 + i));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own Recorder and hooks. The only shared state is results, and
            // every index is written by one thread alone.
            test::Recorder rec;
            TBuildHooks hooks;
            hooks.OnProgress = rec.Event();
            for (int i = t; i < Files; i += 4)
                results[i] =
                    BuildArchive(in.Path(), out.Path(), items[i], 2, Staged(stage, i), hooks);
        });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < Files; ++i) {
        ASSERT_EQ(results[i].State, TBuildResult::Status::Built) << results[i].Failure;
        EXPECT_EQ(test::DecodeArchive(test::ReadFile(Staged(stage, i))),
                  test::SampleBytes(20000 + i, i));
    }
}

} // namespace
} // namespace korvane
