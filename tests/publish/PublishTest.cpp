// Publishing to a local folder: both layouts, the record, refusals, and a stop at every step
// followed by the next run.
#include "KillAtStep.h"
#include "PublishFixture.h"

#include "model/Crc32.h"
#include "model/Exception.h"
#include "publish/DestLock.h"
#include "publish/FolderFiles.h"
#include "publish/Releases.h"

#include <optional>
#include <thread>

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::test {
namespace {

ino_t Inode(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(PublishFolder, ReleasesLinkUnchangedArchivesAndSwitchInOneStep) {
    TPublishFixture f;
    const auto first = f.Publish();
    EXPECT_EQ(first.CopiedFiles, 4);
    EXPECT_EQ(f.LiveProblems(), "");
    EXPECT_EQ(f.LiveIndex(), f.ProjectIndex());

    f.MakeVersion(2);
    auto dry = f.Options();
    dry.DryRun = true;
    const auto preview = PublishToFolder(dry);
    const auto second = f.Publish();
    // A dry run names what the run does, and changes nothing itself.
    EXPECT_EQ(preview.CopiedBytes, second.CopiedBytes);
    EXPECT_EQ(preview.LinkedFiles, second.LinkedFiles);
    EXPECT_EQ(second.Plan.Changed.size(), 1u);
    EXPECT_EQ(second.Plan.New.size(), 1u);
    EXPECT_EQ(second.Plan.Gone.size(), 1u);
    EXPECT_EQ(second.LinkedFiles, 2); // unchanged: hard links of the live release
    EXPECT_EQ(Inode(f.Dest / ("releases/" + first.Release + "/same.dat.lzma")),
              Inode(f.Dest / "current/same.dat.lzma"));
    EXPECT_EQ(LiveRelease(f.Dest.Path()), second.Release);
    EXPECT_EQ(f.LiveProblems(), "");
    EXPECT_EQ(f.LiveIndex(), f.ProjectIndex());
    EXPECT_TRUE(f.Publish().AlreadyLive);

    // Rollback: the previous release, then the named one.
    EXPECT_EQ(Rollback(f.Dest.Path(), "", false).To, first.Release);
    EXPECT_EQ(LiveRelease(f.Dest.Path()), first.Release);
    EXPECT_EQ(f.LiveProblems(), "");
    EXPECT_EQ(Rollback(f.Dest.Path(), second.Release, false).To, second.Release);
    EXPECT_THROW(Rollback(f.Dest.Path(), "../../etc", false), EPublishRefused);
    const auto listed = ListReleases(f.Dest.Path(), TCodePage(f.CodePage), false);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[1].Live);
    EXPECT_EQ(listed[1].Entries, 4);
}

TEST(PublishFolder, KeepBoundsReleasesButNeverTheLiveAndPreviousOnes) {
    TPublishFixture f;
    auto options = f.Options();
    options.Keep = 2;
    std::vector<std::string> ids;
    for (int version = 1; version <= 4; ++version) {
        f.MakeVersion(version);
        ids.push_back(PublishToFolder(options).Release);
    }
    EXPECT_EQ(ReleaseIds(f.Dest.Path()), (std::vector<std::string>{ids[2], ids[3]}));
    // Rolled back, the older release is live; a new publish keeps it as the previous one.
    Rollback(f.Dest.Path(), ids[2], false);
    f.MakeVersion(5);
    const auto fifth = PublishToFolder(options);
    EXPECT_EQ(fifth.Previous, ids[2]);
    EXPECT_EQ(ReleaseIds(f.Dest.Path()), (std::vector<std::string>{ids[2], fifth.Release}));
}

TEST(PublishFolder, InPlaceKeepsGoneArchivesForTheGracePeriod) {
    TPublishFixture f;
    auto options = f.Options();
    options.Layout = TPublishLayout::InPlace;
    PublishToFolder(options);
    f.MakeVersion(2);
    const auto second = PublishToFolder(options);
    EXPECT_EQ(second.Plan.Changed.size(), 1u);
    EXPECT_GE(second.WindowMs, 0.0);
    ASSERT_EQ(second.Pending.size(), 1u);
    EXPECT_TRUE(fs::exists(f.Dest / "gone.dat.lzma")); // a client holding the old index
    EXPECT_EQ(f.LiveProblems(), "");
    EXPECT_EQ(ReadFile(f.Dest / "patchlist.xml"), f.ProjectIndex());
    // The layout is found again without --in-place; --grace 0 removes what waits.
    options.Layout.reset();
    options.Grace = std::chrono::seconds(0);
    f.MakeVersion(3);
    const auto third = PublishToFolder(options);
    EXPECT_EQ(third.Layout, TPublishLayout::InPlace);
    EXPECT_FALSE(fs::exists(f.Dest / "gone.dat.lzma"));
    EXPECT_TRUE(third.Pending.empty());
    EXPECT_EQ(f.LiveProblems(), "");
}

TEST(PublishFolder, RefusesWhatItMustNotPublishOver) {
    TPublishFixture f;
    f.Publish();
    // An index changed by hand.
    f.MakeVersion(2);
    const std::string live = f.Dest / "current/patchlist.xml";
    const std::string bytes = ReadFile(live);
    fs::remove(live);
    WriteFile(live, bytes + "\n");
    EXPECT_THROW(f.Publish(), EPublishRefused);
    auto forced = f.Options();
    forced.Force = true;
    EXPECT_NO_THROW(PublishToFolder(forced));

    // Another publish holds DEST.
    {
        const TDestLock other(f.Dest.Path(), false);
        EXPECT_THROW(f.Publish(), EPublishInUse);
    }
    // Waiting for another publish: the run says which live patch set it replaced, since an
    // older build may have waited behind a newer one.
    {
        f.MakeVersion(3);
        const uint32_t was = BytesCrc32(ReadFile(f.Dest / "current/patchlist.xml"));
        std::optional<TDestLock> other(std::in_place, f.Dest.Path(), false);
        auto waiting = f.Options();
        waiting.Wait = true;
        TPublishReport report;
        std::thread run([&] { report = PublishToFolder(waiting); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other.reset();
        run.join();
        EXPECT_EQ(report.ReplacedAfterWait, was);
        f.MakeVersion(4);
        EXPECT_FALSE(f.Publish().ReplacedAfterWait); // no wait, nothing to say
    }
    // --grace means nothing to releases: said, not ignored.
    auto grace = f.Options();
    grace.GraceGiven = true;
    EXPECT_THROW(PublishToFolder(grace), EPublishRefused);

    // A project with a damaged archive: nothing is copied.
    TPublishFixture g;
    WriteFile(g.Project / "same.dat.lzma", "not an archive");
    try {
        g.Publish();
        ADD_FAILURE() << "published a damaged project";
    } catch (const EPublishVerify& e) {
        ASSERT_EQ(e.Problems.size(), 1u);
        EXPECT_EQ(e.Problems[0].Name, "same.dat");
    }
    EXPECT_FALSE(fs::exists(g.Dest / "releases"));
}

TEST(PublishFolder, ANextRunKeepsWhatAStoppedRunCopied) {
    for (const auto layout : {TPublishLayout::Releases, TPublishLayout::InPlace}) {
        SCOPED_TRACE(layout == TPublishLayout::Releases ? "releases" : "in place");
        TPublishFixture f;
        auto options = f.Options();
        options.Layout = layout;
        int archives = 0;
        TPublishHooks hooks;
        hooks.Stop = [&] { return archives++ == 2; };
        const auto stopped = PublishToFolder(options, hooks);
        EXPECT_TRUE(stopped.Stopped);
        EXPECT_EQ(stopped.CopiedFiles, 2);
        const auto rerun = PublishToFolder(options);
        EXPECT_EQ(rerun.KeptFiles, 2);
        EXPECT_EQ(rerun.CopiedFiles, 2);
        EXPECT_EQ(f.LiveProblems(), "");
    }
}

// A kill at each step (the child ends itself there, as a kill would), then the next run.
// A DEST this user cannot write (a read-only mount, another user's web root) can still be
// listed: with the lock file a publish left, and without one. As root the listing runs as
// nobody, for whom the folder is read-only.
TEST(PublishFolder, ReleasesOfADestThatCannotBeWritten) {
    TPublishFixture f;
    ::chmod(f.Dest.Path().c_str(), 0755);
    const std::string live = f.Publish().Release;
    auto listAsReader = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            try {
                const auto list = ListReleases(f.Dest.Path(), TCodePage(f.CodePage), false);
                ::_exit(list.size() == 1 && list[0].Id == live && list[0].Live ? 0 : 1);
            } catch (...) {
                ::_exit(2);
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ::chmod(f.Dest.Path().c_str(), 0555);
    EXPECT_EQ(listAsReader(), 0);
    ::chmod(f.Dest.Path().c_str(), 0755);
    fs::remove(f.Dest / DestLockName); // copied there without it
    ::chmod(f.Dest.Path().c_str(), 0555);
    EXPECT_EQ(listAsReader(), 0);
    EXPECT_FALSE(fs::exists(f.Dest / DestLockName));
    ::chmod(f.Dest.Path().c_str(), 0755);
    // A listing shares the lock with another listing, not with a publish.
    {
        const TDestLock reader(f.Dest.Path(), false, TDestLockMode::Shared);
        EXPECT_NO_THROW(TDestLock(f.Dest.Path(), false, TDestLockMode::Shared));
        EXPECT_THROW(TDestLock(f.Dest.Path(), false), EPublishInUse);
    }
}

TEST(PublishKill, EveryStepLeavesTheLivePatchSetWholeAndTheRerunFinishes) {
    const TPublishStep steps[] = {TPublishStep::Verified, TPublishStep::Copied,
                                  TPublishStep::Staged,   TPublishStep::Switched,
                                  TPublishStep::Recorded, TPublishStep::Cleaned};
    for (const auto layout : {TPublishLayout::Releases, TPublishLayout::InPlace})
        for (const auto step : steps) {
            SCOPED_TRACE(
                std::string(layout == TPublishLayout::Releases ? "releases, " : "in place, ") +
                StepName(step));
            TPublishFixture f;
            auto options = f.Options();
            options.Layout = layout;
            options.Grace = std::chrono::seconds(0);
            PublishToFolder(options);
            const std::string before = f.LiveIndex();
            f.MakeVersion(2);
            ASSERT_EQ(
                KillAtStep(step,
                           [&](const TPublishHooks& hooks) { PublishToFolder(options, hooks); }),
                9);
            // Whole, the old set or the new one. In place, a stop inside the burst is the
            // one moment a changed archive precedes its index; the steps are around it.
            EXPECT_EQ(f.LiveProblems(), "");
            EXPECT_TRUE(f.LiveIndex() == before || f.LiveIndex() == f.ProjectIndex());

            const auto rerun = PublishToFolder(options);
            EXPECT_EQ(f.LiveProblems(), "");
            EXPECT_EQ(f.LiveIndex(), f.ProjectIndex());
            if (step != TPublishStep::Verified) {
                EXPECT_EQ(rerun.CopiedFiles, 0); // nothing copied twice
            }
            if (layout == TPublishLayout::InPlace) {
                EXPECT_FALSE(fs::exists(f.Dest / "gone.dat.lzma"));
            }
        }
}

} // namespace
} // namespace korvane::test

namespace korvane::test {
namespace {

// A full disk at DEST: a small tmpfs (mounting needs root; skipped otherwise).
TEST(PublishFolder, AFullDiskRemovesThePartialCopyAndTheRerunResumes) {
    TPublishFixture f;
    const std::string disk = f.Dest / "disk";
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=48k") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    struct TUnmount {
        std::string Path;
        ~TUnmount() { ::umount2(Path.c_str(), MNT_DETACH); }
    } unmount{disk};
    auto options = f.Options();
    options.Dest = disk + "/dest/";
    try {
        PublishToFolder(options);
        ADD_FAILURE() << "published to a full disk";
    } catch (const Exception& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("the partial copy was removed"), std::string::npos) << what;
        EXPECT_NE(what.find("releases/.staging-"), std::string::npos) << what;
    }
    // What the staging folder keeps is whole; the copy that failed is gone.
    for (const auto& staging : fs::directory_iterator(options.Dest + "releases"))
        for (const auto& entry : fs::recursive_directory_iterator(staging.path()))
            if (entry.is_regular_file()) {
                const fs::path name = fs::relative(entry.path(), staging.path());
                EXPECT_EQ(entry.file_size(), fs::file_size(fs::path(f.Project.Path()) / name))
                    << name;
            }
    EXPECT_FALSE(fs::exists(options.Dest + "current"));

    // The dry run counts what the staging folder keeps; with room, the real run matches it.
    auto preview = options;
    preview.DryRun = true;
    const auto dry = PublishToFolder(preview);
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, "size=4m"), 0);
    const auto real = PublishToFolder(options);
    EXPECT_EQ(dry.CopiedFiles, real.CopiedFiles);
    EXPECT_EQ(dry.CopiedBytes, real.CopiedBytes);
    EXPECT_EQ(dry.KeptFiles, real.KeptFiles);
    EXPECT_GT(real.KeptFiles, 0);
    f.DestDir = options.Dest;
    EXPECT_EQ(f.LiveProblems(), "");
}

} // namespace
} // namespace korvane::test
