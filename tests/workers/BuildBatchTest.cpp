/*
 * Tests RunPool and BuildBatch. BuildBatch builds a list of file items over a number of jobs,
 * stages each archive at a path given by the StagingPath hook, and reports through Started,
 * Finished, Bytes, Stopped and Abandoned. The tests cover the pool's stop flag, equal archives for
 * one and three jobs, and a stop that leaves later files unstarted. They also cover a staging
 * failure that throws EWriteError, Abandoned ending the file in progress, and a batch that sees
 * the folders it creates itself. Tree turns an output folder into a map of relative paths to
 * contents, so whole trees can be compared.
 */
#include "WorkerTestUtil.h"

#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "workers/BuildBatch.h"
#include "workers/WorkPool.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Only regular files are kept, keyed by path relative to the folder, so empty folders and links
// are not counted.
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = test::ReadFile(entry.path());
    return files;
}

TEST(WorkPool, StopEndsTakingWorkAndRunningTasksFinish) {
    for (const int jobs : {1, 2, 4}) {
        SCOPED_TRACE(jobs);
        std::atomic<bool> stop{false};
        std::atomic<int> started{0}, finished{0};
        // Runs 100 tasks with the given number of jobs; the task at index 5 sets the stop flag.
        RunPool(
            100, jobs,
            [&](size_t i) {
                ++started;
                if (i == 5)
                    stop.store(true);
                ++finished;
            },
            {}, std::chrono::milliseconds(1), &stop);
        // Every task that started also finished: the stop ends the taking of new work, not the
        // tasks already running.
        EXPECT_EQ(started.load(), finished.load());
        EXPECT_GE(started.load(), 6);
        if (jobs == 1) {
            EXPECT_EQ(started.load(), 6); // others may have run ahead while index 5 ran
        }
    }
    // A flag that is set before the pool starts means no task runs at all.
    std::atomic<bool> stopped{true};
    int ran = 0;
    RunPool(
        10, 2, [&](size_t) { ++ran; }, {}, std::chrono::milliseconds(1), &stopped);
    EXPECT_EQ(ran, 0);
}

// Ten files over three subfolders, with sizes 1000 + 7000 * (i % 4). For example, i = 5 gives
// "sub2\f5" with 8,000 bytes. Items owns the items and Files is the pointer list that BuildBatch
// takes.
struct BatchInput {
    test::TempDir In;
    std::vector<std::unique_ptr<TFileItem>> Items;
    std::vector<TFileItem*> Files;
    BatchInput() {
        for (int i = 0; i < 10; ++i) {
            const std::string name = "sub" + std::to_string(i % 3) + "\\f" + std::to_string(i);
            const size_t size = 1000 + 7000 * static_cast<size_t>(i % 4);
            test::WriteFile(In / ("sub" + std::to_string(i % 3) + "/f" + std::to_string(i)),
                            test::SampleBytes(size, static_cast<uint32_t>(i + 1)));
            auto item = std::make_unique<TFileItem>();
            item->FileName = name;
            item->Size = static_cast<int64_t>(size);
            Files.push_back(item.get());
            Items.push_back(std::move(item));
        }
    }
};

TEST(BuildBatch, SameResultsForAnyNumberOfJobs) {
    BatchInput input;
    std::map<std::string, std::string> first;
    for (const int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        test::TempDir out;
        std::atomic<int64_t> bytes{0};
        std::atomic<int> started{0}, finished{0};
        TBatchHooks hooks;
        // Archives stay where they were staged; the names do not depend on the order.
        hooks.StagingPath = [&](size_t i) { return out / ("staged" + std::to_string(i)); };
        hooks.Started = [&](size_t) { ++started; };
        hooks.Finished = [&](size_t) { ++finished; };
        // Bytes receives increments from each build; their sum must equal the total of all file
        // sizes.
        hooks.Bytes = [&](int64_t n) { bytes += n; };
        const TBatchResult batch =
            BuildBatch(input.In.Path(), out.Path(), input.Files, 2, jobs, hooks);
        EXPECT_FALSE(batch.Stopped);
        EXPECT_EQ(started.load(), 10);
        EXPECT_EQ(finished.load(), 10);
        int64_t total = 0;
        for (size_t i = 0; i < input.Files.size(); ++i) {
            total += input.Files[i]->Size;
            ASSERT_EQ(batch.Results[i].State, TBuildResult::Status::Built);
            EXPECT_EQ(batch.Results[i].Item->Original().FileName, input.Files[i]->FileName);
            // Staged[i] is the path that StagingPath gave for index i.
            EXPECT_EQ(batch.Staged[i], out / ("staged" + std::to_string(i)));
        }
        EXPECT_EQ(bytes.load(), total); // every byte counted once
        const auto tree = Tree(out.Path());
        EXPECT_EQ(tree.size(), size_t(10));
        // The first pass keeps its tree and the second must match it byte for byte, so the number
        // of jobs does not change any archive.
        if (first.empty())
            first = tree;
        else
            EXPECT_TRUE(tree == first);
    }
}

TEST(BuildBatch, StopLeavesTheRestUnstarted) {
    BatchInput input;
    test::TempDir out;
    std::atomic<bool> stop{false};
    std::set<size_t> started;
    std::mutex mutex;
    TBatchHooks hooks;
    hooks.StagingPath = [&](size_t i) { return out / ("staged" + std::to_string(i)); };
    // BuildBatch asks this before starting each file. Started sets the flag, so with one job only
    // the first file starts.
    hooks.Stopped = [&] { return stop.load(); };
    hooks.Started = [&](size_t i) {
        std::lock_guard lock(mutex);
        started.insert(i);
        stop.store(true); // the first file asks to stop
    };
    const TBatchResult batch = BuildBatch(input.In.Path(), out.Path(), input.Files, 2, 1, hooks);
    EXPECT_TRUE(batch.Stopped);
    ASSERT_EQ(started.size(), size_t(1));
    for (size_t i = 0; i < input.Files.size(); ++i) {
        // Every file that never started has the state NotStarted and no item, and only those files
        // have it.
        const bool notStarted = batch.Results[i].State == TBuildResult::Status::NotStarted;
        EXPECT_EQ(notStarted, started.count(i) == 0) << i;
        if (notStarted) {
            EXPECT_EQ(batch.Results[i].Item, nullptr);
        }
    }
    EXPECT_EQ(Tree(out.Path()).size(), size_t(1)); // the one file in progress finished
}

// A small archive the project cannot take (here: its staging path cannot be made, as on a
// full disk) fails the whole batch, named by the archive, however late the write is done.
TEST(BuildBatch, AnArchiveTheProjectCannotTakeFailsTheBatch) {
    BatchInput input;
    test::TempDir out;
    TBatchHooks hooks;
    hooks.StagingPath = [&](size_t i) {
        // Only index 3 gets a staging path under a folder that does not exist.
        return out / (i == 3 ? "no/such/staged" : "staged" + std::to_string(i));
    };
    try {
        BuildBatch(input.In.Path(), out.Path(), input.Files, 2, 1, hooks);
        // Reaching this line means BuildBatch returned instead of throwing.
        ADD_FAILURE() << "the batch went through";
    } catch (const EWriteError& e) {
        // The message names the archive in the project, out.Path() + native name + ".lzma", not
        // the staging path. Path() is joined without a separator.
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + out.Path() +
                                             NativeName(input.Files[3]->FileName) +
                                             ".lzma\". No such file or directory");
    }
}

// Abandoned stops the file in progress too: it fails within a MiB of the answer, its staged
// archive is removed and its bytes are not counted as done.
TEST(BuildBatch, AbandonedStopsTheFileInProgress) {
    test::TempDir in, out;
    // 16 MiB, so the build passes many MiB boundaries where the batch can ask again.
    const size_t size = size_t(16) << 20;
    test::WriteFile(in / "large.bin", test::SampleBytes(size, 5));
    TFileItem file;
    file.FileName = "large.bin";
    file.Size = static_cast<int64_t>(size);
    std::atomic<int64_t> bytes{0};
    int64_t bytesWhenAbandoned = -1;
    TBatchHooks hooks;
    hooks.StagingPath = [&](size_t) { return out / "staged"; };
    hooks.Bytes = [&](int64_t n) { bytes += n; };
    // Returns false until some bytes have been counted, then records that count once and returns
    // true from then on.
    hooks.Abandoned = [&] {
        if (bytes.load() > 0 && bytesWhenAbandoned < 0)
            bytesWhenAbandoned = bytes.load();
        return bytesWhenAbandoned >= 0;
    };
    const TBatchResult batch = BuildBatch(in.Path(), out.Path(), {&file}, 2, 1, hooks);
    EXPECT_EQ(batch.Results[0].State, TBuildResult::Status::Failed);
    EXPECT_EQ(batch.Results[0].Failure, "Stopped");
    EXPECT_EQ(bytes.load(), bytesWhenAbandoned); // asked again before the next MiB
    // The first answer comes within the first MiB of counted bytes.
    EXPECT_LE(bytesWhenAbandoned, int64_t(1) << 20);
    // The staged archive of the stopped file is removed, leaving out empty.
    EXPECT_TRUE(Tree(out.Path()).empty());
}

// The batch looks at each project folder once, yet sees what it made itself: an archive
// that would land on a folder made for an earlier file fails, and a link in a folder that
// was there before is still found.
TEST(BuildBatch, FoldersAreLookedAtOnceAndWhatTheBatchMakesIsSeen) {
    test::TempDir in, out, outside;
    test::WriteFile(in / "d/x.lzma/f", test::SampleBytes(5000, 1)); // the largest: first
    test::WriteFile(in / "d/x", "x");
    test::WriteFile(in / "d/z", "z");
    test::WriteFile(in / "e/y", "y");
    test::WriteFile(in / "e/w", "w");
    // out/e exists before the batch and holds a previous archive and a link that points outside.
    fs::create_directory(out / "e");
    test::WriteFile(out / "e/w.lzma", "previous");
    fs::create_symlink(outside / "y.lzma", out / "e/y.lzma");
    // The expected failure for each file; an empty string means Built.
    const std::pair<std::string, std::string> cases[] = {
        {"d\\x.lzma\\f", ""}, {"d\\x", CannotCreateMessage(out / "d/x.lzma", EISDIR)},
        {"d\\z", ""},         {"e\\y", "\"e/y.lzma\" is a symbolic link"},
        {"e\\w", ""},
    };
    std::vector<std::unique_ptr<TFileItem>> items;
    std::vector<TFileItem*> files;
    for (const auto& [name, failure] : cases) {
        items.push_back(std::make_unique<TFileItem>());
        items.back()->FileName = name;
        // Sizes are taken from the files themselves, so d\x.lzma\f, at 5,000 bytes, is the
        // largest.
        items.back()->Size = static_cast<int64_t>(fs::file_size(in / NativeName(name)));
        files.push_back(items.back().get());
    }
    TBatchHooks hooks;
    hooks.StagingPath = [&](size_t i) { return out / ("staged" + std::to_string(i)); };
    const TBatchResult batch = BuildBatch(in.Path(), out.Path(), files, 2, 1, hooks);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        const TBuildResult& r = batch.Results[i];
        EXPECT_EQ(r.State, cases[i].second.empty() ? TBuildResult::Status::Built
                                                   : TBuildResult::Status::Failed);
        EXPECT_EQ(r.Failure, cases[i].second);
    }
    // The folder made for the first file stays, and it is why d\x failed with EISDIR.
    EXPECT_TRUE(fs::is_directory(out / "d/x.lzma"));
    // The link's target was never created, so nothing was written through the link.
    EXPECT_FALSE(fs::exists(outside / "y.lzma"));
}

} // namespace
} // namespace korvane
