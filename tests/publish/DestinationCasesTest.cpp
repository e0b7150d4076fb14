// One table of cases run on every destination and layout: what publish promises does not
// depend on where the patch set goes. SSH runs through a real sshd and, faster, through a
// remote shell that runs commands on this machine; S3 through s3rver, its bucket seen as a
// folder.
#include "BucketFolder.h"
#include "KillAtStep.h"
#include "PublishFixture.h"
#include "Servers.h"

#include "model/Crc32.h"
#include "publish/DestLock.h"
#include "publish/FolderFiles.h"
#include "publish/Process.h"
#include "publish/PublishRecord.h"
#include "publish/S3Publish.h"
#include "publish/SshPublish.h"

#include <csignal>
#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace korvane::test {
namespace {

struct TDestination {
    const char* Name;
    std::function<TPublishReport(const TPublishOptions&, const TPublishHooks&)> Publish;
    std::function<TRollback(const std::string& dest, const std::string& to)> Rollback;
    // Where a stopped run of this destination keeps a copy of name for the index indexCrc.
    std::function<std::string(const TPublishFixture&, TPublishLayout, uint32_t indexCrc,
                              const TArchiveRef& archive)>
        StoppedCopy;
    // DEST as korvane-cli's arguments take it.
    std::function<std::string(const std::string& dest)> CliDest;
    bool Bucket = false; // object storage: in place only, no links
    // Why the destination cannot run here; empty when it can.
    std::function<std::string()> Unavailable = [] { return std::string(); };
};

std::string FolderStoppedCopy(const TPublishFixture& f, TPublishLayout layout, uint32_t indexCrc,
                              const TArchiveRef& archive) {
    if (layout == TPublishLayout::Releases)
        return f.DestDir + "releases/.staging-" + Hex8(indexCrc, TLetterCase::Lower) + "/" +
               archive.Name;
    return f.DestDir + archive.Name + "." + Hex8(archive.Crc, TLetterCase::Lower) + ".korvane-new";
}

std::string SshStoppedCopy(const TPublishFixture& f, TPublishLayout layout, uint32_t indexCrc,
                           const TArchiveRef& archive) {
    if (layout == TPublishLayout::Releases)
        return f.DestDir + "releases/.staging-" + Hex8(indexCrc, TLetterCase::Lower) + "/" +
               archive.Name;
    return f.DestDir + ".korvane-incoming-" + Hex8(indexCrc, TLetterCase::Lower) + "/" +
           archive.Name;
}

const std::string LocalSsh = KORVANE_LOCAL_SSH;

// A bucket has no other place for a copy than the archive's own key.
std::string S3StoppedCopy(const TPublishFixture& f, TPublishLayout, uint32_t,
                          const TArchiveRef& archive) {
    return f.DestDir + archive.Name;
}

// DEST's folder and what is beside it are the bucket below a prefix of their own.
TPublishReport PublishToBucket(const TPublishOptions& options, const TPublishHooks& hooks) {
    static TS3Server server; // one per test program
    const fs::path dest = fs::path(options.Dest).parent_path();
    const std::string base = dest.parent_path().filename().string() + "/";
    TS3PublishOptions s3;
    s3.Common = options;
    s3.Location = {Bucket, base + dest.filename().string() + "/"};
    s3.Settings.Endpoint = server.Endpoint();
    s3.Settings.Credentials = S3CredentialsFromEnvironment();
    TBucketFolder folder(s3.Settings, dest.parent_path().string() + "/", base);
    folder.Upload();
    // A step hook may end the process (a kill at a step): the folder shows the bucket first.
    TPublishHooks seen = hooks;
    if (hooks.AtStep)
        seen.AtStep = [&](TPublishStep step) {
            folder.Download();
            hooks.AtStep(step);
        };
    try {
        const TS3PublishReport report = PublishToS3(s3, seen);
        folder.Download();
        return report.Common;
    } catch (...) {
        folder.Download();
        throw;
    }
}

// One throwaway sshd for every case that needs it, started by the first.
const TSshServer& Sshd() {
    static const TSshServer server;
    return server;
}

std::string SshdUnavailable() {
    for (const char* tool : {"/usr/sbin/sshd", "/usr/bin/rsync"})
        if (::access(tool, X_OK) != 0)
            return std::string(tool) + " is missing (scripts/install-deps.sh installs it)";
    return {};
}

// A new destination is one line here.
const std::vector<TDestination>& Destinations() {
    static const std::vector<TDestination> list = {
        {"folder",
         [](const TPublishOptions& o, const TPublishHooks& h) { return PublishToFolder(o, h); },
         [](const std::string& dest, const std::string& to) { return Rollback(dest, to, false); },
         FolderStoppedCopy, [](const std::string& dest) { return "'" + dest + "'"; }},
        {"ssh",
         [](const TPublishOptions& o, const TPublishHooks& h) {
             return PublishOverSsh(o, {"localhost", o.Dest}, LocalSsh, h);
         },
         [](const std::string& dest, const std::string& to) {
             return RollbackOverSsh({"localhost", dest}, LocalSsh, to, false);
         },
         SshStoppedCopy,
         [](const std::string& dest) {
             return "'localhost:" + dest + "' --ssh-command '" + LocalSsh + "'";
         }},
        {"s3", PublishToBucket, nullptr, S3StoppedCopy, nullptr, true},
        {"sshd",
         [](const TPublishOptions& o, const TPublishHooks& h) {
             return PublishOverSsh(o, {"root@127.0.0.1", o.Dest}, Sshd().SshCommand(), h);
         },
         [](const std::string& dest, const std::string& to) {
             return RollbackOverSsh({"root@127.0.0.1", dest}, Sshd().SshCommand(), to, false);
         },
         SshStoppedCopy,
         [](const std::string& dest) {
             return "'root@127.0.0.1:" + dest + "' --ssh-command '" + Sshd().SshCommand() + "'";
         },
         false, SshdUnavailable},
    };
    return list;
}

using TParam = std::tuple<size_t, TPublishLayout>;

// Each destination in the layouts it has.
std::vector<TParam> Params() {
    std::vector<TParam> params;
    for (size_t i = 0; i < Destinations().size(); ++i) {
        if (!Destinations()[i].Bucket)
            params.emplace_back(i, TPublishLayout::Releases);
        params.emplace_back(i, TPublishLayout::InPlace);
    }
    return params;
}

class DestinationCases : public ::testing::TestWithParam<TParam> {
protected:
    DestinationCases() {
        // DEST inside a folder that also holds what must stay untouched.
        f.DestDir = f.Dest / "dest/";
        fs::create_directories(f.Dest / "outside");
        WriteFile(f.Dest / "outside/x.lzma", "sentinel");
        WriteFile(f.Dest / "outside/same.dat.lzma", "sentinel");
        fs::create_directories(f.Dest / "outside/20200101T000000Z-00000000");
    }
    void SetUp() override {
        if (Dest().Bucket)
            KORVANE_REQUIRE_S3();
        KORVANE_REQUIRE_PART(!Dest().Unavailable().empty(), Dest().Unavailable());
        if (std::string(Dest().Name) == "sshd" && ::geteuid() != 0)
            GTEST_SKIP() << "a throwaway sshd logs in only the user who runs it as root";
    }
    const TDestination& Dest() const { return Destinations()[std::get<0>(GetParam())]; }
    TPublishLayout Layout() const { return std::get<1>(GetParam()); }
    TPublishOptions Options() const {
        auto options = f.Options();
        options.Dest = f.DestDir;
        options.Layout = Layout();
        options.Grace = std::chrono::seconds(0);
        options.Keep = 1;
        return options;
    }
    TPublishReport Publish(const TPublishHooks& hooks = {}) const {
        return Dest().Publish(Options(), hooks);
    }
    void ExpectOutsideUntouched() const {
        EXPECT_EQ(ReadFile(f.Dest / "outside/x.lzma"), "sentinel");
        EXPECT_EQ(ReadFile(f.Dest / "outside/same.dat.lzma"), "sentinel");
        EXPECT_TRUE(fs::is_directory(f.Dest / "outside/20200101T000000Z-00000000"));
    }
    std::string ArchivePath(const std::string& name) const { return f.Project.Path() + name; }
    TArchiveRef Archive(const std::string& name) const {
        const std::string bytes = ReadFile(ArchivePath(name));
        return {name, BytesCrc32(bytes), static_cast<int64_t>(bytes.size())};
    }
    bool Releases() const { return Layout() == TPublishLayout::Releases; }
    // A dry run's figures are the real run's.
    static void ExpectSameFigures(const TPublishReport& preview, const TPublishReport& real) {
        EXPECT_EQ(preview.CopiedFiles, real.CopiedFiles);
        EXPECT_EQ(preview.CopiedBytes, real.CopiedBytes);
        EXPECT_EQ(preview.KeptFiles, real.KeptFiles);
        EXPECT_EQ(preview.LinkedFiles, real.LinkedFiles);
    }

    TPublishFixture f;
};

TEST_P(DestinationCases, FirstIncrementalUnchangedAndRollback) {
    const auto first = Publish();
    EXPECT_EQ(first.CopiedFiles, 4);
    EXPECT_EQ(f.LiveProblems(), "");
    EXPECT_EQ(f.LiveIndex(), f.ProjectIndex());
    const auto again = Publish();
    EXPECT_TRUE(again.AlreadyLive);
    EXPECT_EQ(again.CopiedFiles, 0); // nothing sent

    f.MakeVersion(2);
    const auto second = Publish();
    EXPECT_EQ(second.CopiedFiles, 2); // changed and new
    EXPECT_EQ(second.KeptFiles, 0);
    if (Releases()) {
        EXPECT_EQ(second.LinkedFiles, 2);
    }
    EXPECT_EQ(f.LiveProblems(), "");
    EXPECT_EQ(f.LiveIndex(), f.ProjectIndex());
    if (!Releases()) {
        EXPECT_FALSE(fs::exists(f.DestDir + "gone.dat.lzma")); // grace 0
        EXPECT_FALSE(fs::exists(f.DestDir + "releases"));      // nothing of the other layout
        return;
    }
    const std::string index2 = f.LiveIndex();
    const TRollback back = Dest().Rollback(f.DestDir, "");
    EXPECT_EQ(back.From, second.Release);
    EXPECT_EQ(back.To, second.Previous);
    EXPECT_EQ(f.LiveProblems(), "");
    EXPECT_NE(f.LiveIndex(), index2);
}

// "Rollback, still broken, rollback" must not make the bad release live again.
TEST_P(DestinationCases, RollbackWalksBackAndToTheLiveOneChangesNothing) {
    if (!Releases())
        GTEST_SKIP() << "in place keeps no older patch set";
    auto options = Options();
    options.Keep = 5;
    std::vector<std::string> ids, indexes;
    for (int version = 1; version <= 3; ++version) {
        if (version > 1)
            f.MakeVersion(version);
        ids.push_back(Dest().Publish(options, {}).Release);
        indexes.push_back(f.LiveIndex());
    }
    for (int back = 1; back >= 0; --back) {
        const TRollback r = Dest().Rollback(f.DestDir, "");
        EXPECT_EQ(r.From, ids[back + 1]);
        EXPECT_EQ(r.To, ids[back]);
        EXPECT_FALSE(r.AlreadyLive());
        EXPECT_EQ(f.LiveIndex(), indexes[back]);
        EXPECT_EQ(f.LiveProblems(), "");
    }
    EXPECT_THROW(Dest().Rollback(f.DestDir, ""), EPublishRefused); // nothing older
    EXPECT_EQ(f.LiveIndex(), indexes[0]);

    // --to forward again, then to the live one: the link and the record stay as they are.
    EXPECT_EQ(Dest().Rollback(f.DestDir, ids[2]).To, ids[2]);
    EXPECT_EQ(f.LiveIndex(), indexes[2]);
    const std::string record = ReadFile(f.DestDir + PublishRecordName);
    const auto link = fs::read_symlink(f.DestDir + "current");
    const TRollback same = Dest().Rollback(f.DestDir, ids[2]);
    EXPECT_TRUE(same.AlreadyLive());
    EXPECT_EQ(ReadFile(f.DestDir + PublishRecordName), record);
    EXPECT_EQ(fs::read_symlink(f.DestDir + "current"), link);
    EXPECT_THROW(Dest().Rollback(f.DestDir, "20200101T000000Z-00000000"), EPublishRefused);

    // The record followed: the next publish takes the live release as its own.
    Dest().Rollback(f.DestDir, "");
    f.MakeVersion(4);
    const auto next = Dest().Publish(options, {});
    EXPECT_EQ(next.Previous, ids[1]);
    EXPECT_EQ(f.LiveIndex(), f.ProjectIndex());
    EXPECT_EQ(f.LiveProblems(), "");
}

// releases on a DEST this user cannot write (a read-only mount, another user's web root),
// with the lock file a publish left and without one; as root it runs as nobody.
TEST_P(DestinationCases, ReleasesOfADestThatCannotBeWritten) {
    if (!Releases())
        GTEST_SKIP() << "in place keeps no releases";
    if (std::string(Dest().Name) == "sshd" && ::geteuid() == 0)
        GTEST_SKIP() << "the throwaway sshd's key is root's: nobody cannot log in with it";
    const std::string live = Publish().Release;
    ::chmod(f.Dest.Path().c_str(), 0755);
    TempDir scratch; // written by the shell before the user changes
    const std::string reader =
        ::geteuid() == 0 ? "HOME=/ setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    auto list = [&] {
        ::chmod(f.DestDir.c_str(), 0555);
        const std::string line = reader + "timeout 60 " + KORVANE_CLI_PATH + " releases " +
                                 Dest().CliDest(f.DestDir) + " >'" + scratch / "out" + "' 2>'" +
                                 scratch / "err" + "'";
        const int status = std::system(line.c_str());
        ::chmod(f.DestDir.c_str(), 0755);
        EXPECT_EQ(status, 0) << ReadFile(scratch / "err");
        return ReadFile(scratch / "out");
    };
    if (!reader.empty() && std::system((reader + "true").c_str()) != 0)
        GTEST_SKIP() << "setpriv cannot change to nobody here";
    EXPECT_NE(list().find(live + "\t4\t"), std::string::npos);
    fs::remove(f.DestDir + DestLockName); // copied there without it
    EXPECT_NE(list().find(live + "\t4\t"), std::string::npos);
    EXPECT_FALSE(fs::exists(f.DestDir + DestLockName));
}

TEST_P(DestinationCases, ALostArchiveIsPutBack) {
    Publish();
    fs::remove(f.LiveDir() + "same.dat.lzma");
    f.MakeVersion(2);
    Publish();
    EXPECT_EQ(f.LiveProblems(), "");
}

// A copy of a stopped run with the size and time of the project's file but other bytes, and
// a stale index beside it: what goes live is decided by bytes, not by size and time.
TEST_P(DestinationCases, AStaleCopyOfTheSameSizeAndTimeIsNotTrusted) {
    Publish();
    f.MakeVersion(2);
    const uint32_t indexCrc = BytesCrc32(f.ProjectIndex());
    for (const char* name : {"changed.dat.lzma", "new.dat.lzma"}) {
        const TArchiveRef archive = Archive(name);
        const std::string copy = Dest().StoppedCopy(f, Layout(), indexCrc, archive);
        fs::create_directories(fs::path(copy).parent_path());
        WriteFile(copy, std::string(static_cast<size_t>(archive.Size), 'x'));
        fs::last_write_time(copy, fs::last_write_time(ArchivePath(name)));
    }
    if (Releases()) {
        const std::string index =
            Dest().StoppedCopy(f, Layout(), indexCrc, {"patchlist.xml", 0, 0});
        WriteFile(index, std::string(f.ProjectIndex().size(), ' '));
        fs::last_write_time(index, fs::last_write_time(f.Project / "patchlist.xml"));
    }
    Publish();
    EXPECT_EQ(f.LiveProblems(), "");
    EXPECT_EQ(f.LiveIndex(), f.ProjectIndex());
}

TEST_P(DestinationCases, ADryRunAndARefusedRunCreateNothing) {
    auto options = Options();
    options.DryRun = true;
    const auto preview = Dest().Publish(options, {});
    EXPECT_EQ(preview.CopiedFiles, 4);
    EXPECT_FALSE(fs::exists(f.DestDir));
    fs::create_directories(f.DestDir);
    Dest().Publish(options, {});
    EXPECT_TRUE(fs::is_empty(f.DestDir)); // not even the lock file
    fs::remove(f.DestDir);

    WriteFile(f.Project / "same.dat.lzma", "damaged");
    EXPECT_THROW(Publish(), EPublishVerify);
    EXPECT_FALSE(fs::exists(f.DestDir));
}

TEST_P(DestinationCases, AForeignLiveIndexIsRefused) {
    Publish();
    f.MakeVersion(2);
    // Another tool wrote the live index.
    const std::string live = f.LiveDir() + "patchlist.xml";
    fs::remove(live);
    WriteFile(live, f.ProjectIndex());
    f.MakeVersion(3);
    EXPECT_THROW(Publish(), EPublishRefused);
    auto forced = Options();
    forced.Force = true;
    Dest().Publish(forced, {});
    EXPECT_EQ(f.LiveProblems(), "");
}

TEST_P(DestinationCases, HostileRecordNamesTouchNothingOutside) {
    Publish();
    const std::string record = f.DestDir + PublishRecordName;
    const std::string text = ReadFile(record);
    WriteFile(record, text + "remove 0 ../outside/x.lzma\n");
    f.MakeVersion(2);
    Publish();
    EXPECT_EQ(f.LiveProblems(), "");
    ExpectOutsideUntouched();

    // A release that is not an ID: the record is refused as a whole.
    WriteFile(record, ReadFile(record) + "previous ../outside/20200101T000000Z-00000000\n");
    f.MakeVersion(3);
    EXPECT_THROW(Publish(), EPublishRefused);
    // And one far too large, with a short error.
    WriteFile(record, std::string(MaxRecordBytes + 1, 'x'));
    try {
        Publish();
        ADD_FAILURE() << "a huge record was read";
    } catch (const std::exception& e) {
        EXPECT_LT(std::string(e.what()).size(), 400u);
    }
    ExpectOutsideUntouched();
}

TEST_P(DestinationCases, LinksOutOfDestAreRefused) {
    if (Dest().Bucket)
        GTEST_SKIP() << "a bucket holds no links";
    const fs::path outside = f.Dest / "outside";
    if (!Releases()) {
        // A folder of the patch set that leads elsewhere.
        fs::create_directories(f.DestDir);
        fs::create_directory_symlink(outside, f.DestDir + "sub");
        EXPECT_ANY_THROW(Publish());
        ExpectOutsideUntouched();
        return;
    }
    Publish();
    // A folder in releases/ that is not a release is left alone (it once made the next ID
    // search run for ever).
    fs::create_directories(f.DestDir + "releases/backup");
    f.MakeVersion(2);
    Publish();
    EXPECT_TRUE(fs::exists(f.DestDir + "releases/backup"));
    EXPECT_EQ(f.LiveProblems(), "");

    // A release that is a link: with --keep 1 it would be removed as an old one.
    fs::create_directory_symlink(outside / "20200101T000000Z-00000000",
                                 f.DestDir + "releases/20200101T000000Z-00000000");
    f.MakeVersion(3);
    EXPECT_THROW(Publish(), EPublishRefused);
    fs::remove(f.DestDir + "releases/20200101T000000Z-00000000");

    // current pointing out of DEST, with a newline that once read as a second line.
    const std::string current = f.DestDir + "current";
    const std::string was = fs::read_symlink(current).string();
    fs::remove(current);
    fs::create_symlink("x\nrelease ../../outside/20200101T000000Z-00000000", current);
    EXPECT_THROW(Publish(), EPublishRefused);
    fs::remove(current);
    fs::create_symlink(was, current);

    // releases/ itself a link.
    fs::rename(f.DestDir + "releases", f.Dest / "moved");
    fs::create_directory_symlink(f.Dest / "moved", f.DestDir + "releases");
    EXPECT_THROW(Publish(), EPublishRefused);
    ExpectOutsideUntouched();
}

TEST_P(DestinationCases, AStopBeforeTheSwitchLeavesTheLiveSetAndTheRerunFinishes) {
    Publish();
    const std::string before = f.LiveIndex();
    f.MakeVersion(2);
    bool stop = false;
    TPublishHooks hooks;
    hooks.ArchiveDone = [&] { stop = true; };
    hooks.Stop = [&] { return stop; };
    const auto stopped = Publish(hooks);
    EXPECT_TRUE(stopped.Stopped);
    EXPECT_EQ(f.LiveIndex(), before);
    EXPECT_EQ(f.LiveProblems(), "");
    const auto rerun = Publish();
    EXPECT_FALSE(rerun.Stopped);
    EXPECT_EQ(f.LiveIndex(), f.ProjectIndex());
    EXPECT_EQ(f.LiveProblems(), "");
}

// Cut at every step as kill -9 cuts it: the live set is the old one or the new one, whole,
// and the rerun finishes the job.
TEST_P(DestinationCases, AKillAtEachStepLeavesAWholeSetAndTheRerunFinishes) {
    Publish();
    int version = 1;
    for (TPublishStep step :
         {TPublishStep::Verified, TPublishStep::Copied, TPublishStep::Staged,
          TPublishStep::Switched, TPublishStep::Recorded, TPublishStep::Cleaned}) {
        SCOPED_TRACE(StepName(step));
        const std::string before = f.LiveIndex();
        f.MakeVersion(++version);
        EXPECT_EQ(KillAtStep(step, [&](const TPublishHooks& hooks) { Publish(hooks); }), 9);
        EXPECT_EQ(f.LiveProblems(), "");
        const std::string live = f.LiveIndex();
        EXPECT_TRUE(live == before || live == f.ProjectIndex());
        // A dry run after the kill counts what the kill left: its figures are the rerun's.
        auto options = Options();
        options.DryRun = true;
        const auto preview = Dest().Publish(options, {});
        const auto rerun = Publish();
        ExpectSameFigures(preview, rerun);
        EXPECT_FALSE(rerun.Stopped);
        EXPECT_EQ(f.LiveIndex(), f.ProjectIndex());
        EXPECT_EQ(f.LiveProblems(), "");
    }
}

// A dry run counts what DEST holds, a stopped run's copies included: its figures are the
// real run's.
TEST_P(DestinationCases, ADryRunAfterAStopCountsWhatTheRerunDoes) {
    Publish();
    f.MakeVersion(2);
    bool stop = false;
    TPublishHooks hooks;
    hooks.ArchiveDone = [&] { stop = true; };
    hooks.Stop = [&] { return stop; };
    ASSERT_TRUE(Publish(hooks).Stopped);
    auto options = Options();
    options.DryRun = true;
    const auto preview = Dest().Publish(options, {});
    const auto real = Publish();
    ExpectSameFigures(preview, real);
    EXPECT_EQ(preview.Removed, real.Removed);
    // (Over a real sshd the stop may end rsync before its first file is whole: nothing kept.)
    if (std::string(Dest().Name) != "sshd")
        EXPECT_GT(real.KeptFiles, 0);
}

// With the project's index live already there is nothing to copy, but what has come due is
// still removed: archives past their grace period, releases beyond --keep.
TEST_P(DestinationCases, AnAlreadyLiveSetIsStillCleanedUp) {
    auto options = Options();
    options.Keep = 5;
    options.Grace = std::chrono::hours(24);
    Dest().Publish(options, {});
    f.MakeVersion(2);
    Dest().Publish(options, {});
    f.MakeVersion(3);
    Dest().Publish(options, {});
    options.Keep = 1;
    options.Grace = std::chrono::seconds(0);
    auto preview = options;
    preview.DryRun = true;
    const auto dry = Dest().Publish(preview, {});
    const auto again = Dest().Publish(options, {});
    EXPECT_TRUE(again.AlreadyLive);
    EXPECT_FALSE(again.Removed.empty());
    EXPECT_EQ(dry.Removed, again.Removed);
    if (!Releases())
        EXPECT_FALSE(fs::exists(f.DestDir + "gone.dat.lzma"));
    else
        EXPECT_NE(again.Previous, again.Release);
    EXPECT_EQ(f.LiveProblems(), "");
    EXPECT_TRUE(Dest().Publish(options, {}).Removed.empty());
}

// A client of a code page asks for the names' bytes in it: DEST holds them so wherever it can
// (a bucket's keys are UTF-8), and keeps every name in the form it began with.
TEST_P(DestinationCases, ArchiveNamesInACodePage) {
    const std::string cafe = "d\xC3\xA9\\Caf\xC3\xA9.dat", the = "Th\xC3\xA9.dat";
    const std::string cafeHeld = "d\xE9/Caf\xE9.dat.lzma", theHeld = "Th\xE9.dat.lzma";
    WriteFile(f.Input / cafe, SampleBytes(3000, 7));
    WriteFile(f.Input / the, SampleBytes(2000, 8));
    f.MakeVersion(1);
    auto options = Options();
    options.DestNames = TNameForm::CodePage;
    if (Dest().Bucket) {
        EXPECT_THROW(Dest().Publish(options, {}), EPublishRefused);
        EXPECT_FALSE(fs::exists(f.DestDir + "patchlist.xml"));
        return;
    }
    auto heldBytes = [&](const std::string& held) {
        return fs::exists(f.LiveDir() + held) ? ReadFile(f.LiveDir() + held) : "missing";
    };
    auto expectHeld = [&] {
        EXPECT_EQ(heldBytes(cafeHeld), ReadFile(f.Project / (cafe + ".lzma")));
        EXPECT_EQ(heldBytes(theHeld), ReadFile(f.Project / (the + ".lzma")));
        EXPECT_FALSE(fs::exists(f.LiveDir() + "d\xC3\xA9"));
        EXPECT_FALSE(fs::exists(f.LiveDir() + the + ".lzma"));
    };
    EXPECT_EQ(Dest().Publish(options, {}).CopiedFiles, 6);
    expectHeld();

    // Th\xE9 changes (in place: put aside and renamed in the burst); Caf\xE9 is linked. Without
    // --dest-names the names keep the form DEST holds.
    WriteFile(f.Input / the, SampleBytes(2001, 9));
    f.MakeVersion(2);
    auto preview = Options();
    preview.DryRun = true;
    const auto dry = Dest().Publish(preview, {});
    const auto second = Publish();
    EXPECT_EQ(second.DestNames, "windows-1252");
    EXPECT_EQ(second.CopiedFiles, 3);
    EXPECT_EQ(second.LinkedFiles, Releases() ? 3 : 0);
    ExpectSameFigures(dry, second);
    expectHeld();

    // Names of another form would leave these behind: refused, and so is an index in another
    // code page than the names.
    auto utf8 = Options();
    utf8.DestNames = TNameForm::Utf8;
    auto latin2 = Options();
    latin2.CodePage = TCodePage("windows-1250");
    for (const auto& [other, cure] :
         {std::pair{utf8, "--dest-names code-page --codepage windows-1252"},
          std::pair{latin2, "--codepage windows-1252"}}) {
        try {
            Dest().Publish(other, {});
            ADD_FAILURE() << "names of another form were published";
        } catch (const EPublishRefused& e) {
            EXPECT_NE(std::string(e.what()).find(cure), std::string::npos) << e.what();
        }
    }

    // A name no index lists goes at the name DEST holds it under.
    fs::remove(f.Input / cafe);
    f.MakeVersion(3);
    Dest().Publish(options, {});
    EXPECT_FALSE(fs::exists(f.LiveDir() + cafeHeld));
    EXPECT_EQ(heldBytes(theHeld), ReadFile(f.Project / (the + ".lzma")));
}

std::string CaseName(const ::testing::TestParamInfo<TParam>& info) {
    return std::string(Destinations()[std::get<0>(info.param)].Name) +
           (std::get<1>(info.param) == TPublishLayout::Releases ? "Releases" : "InPlace");
}

INSTANTIATE_TEST_SUITE_P(Every, DestinationCases, ::testing::ValuesIn(Params()), CaseName);

// A program a publish started ends with it, however it ends: an rsync left behind would go on
// writing after the lock is gone.
TEST(PublishProcess, AChildDiesWithAKilledRun) {
    TempDir dir;
    const std::string pidFile = dir / "pid";
    const pid_t run = ::fork();
    if (run == 0) {
        RunProcess({"sh", "-c", "echo $$ > '" + pidFile + "'; exec sleep 30"});
        ::_exit(0);
    }
    pid_t child = 0;
    for (int i = 0; i < 200 && !child; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (fs::exists(pidFile) && !ReadFile(pidFile).empty())
            child = std::stoi(ReadFile(pidFile));
    }
    ASSERT_NE(child, 0);
    ::kill(run, SIGKILL);
    ::waitpid(run, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const std::string stat = fs::exists("/proc/" + std::to_string(child) + "/stat")
                                     ? ReadFile("/proc/" + std::to_string(child) + "/stat")
                                     : "";
        gone = stat.empty() || stat.find(") Z") != std::string::npos;
    }
    EXPECT_TRUE(gone);
}

TEST(PublishProcess, AStopEndsTheProgram) {
    const auto start = std::chrono::steady_clock::now();
    const TProcessResult result = RunProcess({"sleep", "30"}, {}, {}, [] { return true; });
    EXPECT_TRUE(result.Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)); // watchdog
}

} // namespace
} // namespace korvane::test
