// Publishing over SSH to a real sshd on 127.0.0.1, into a folder whose name needs quoting.
#include "KillAtStep.h"
#include "PublishFixture.h"
#include "Servers.h"

#include "publish/DestLock.h"
#include "publish/SshPublish.h"

#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

namespace korvane::test {
namespace {

ino_t InodeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(SshTarget, HostAndPathOrALocalFolder) {
    const auto target = ParseSshTarget("deploy@cdn-origin:/srv/www/game");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->Host, "deploy@cdn-origin");
    EXPECT_EQ(target->Path, "/srv/www/game/");
    EXPECT_FALSE(ParseSshTarget("/srv/www/game"));
    EXPECT_FALSE(ParseSshTarget("./a:b"));
    EXPECT_EQ(ShellQuote("it's $(here)"), "'it'\\''s $(here)'");
    // ~/ is where relative paths start anyway.
    EXPECT_EQ(ParseSshTarget("host:~/www")->Path, "www/");
    EXPECT_EQ(ParseSshTarget("host:~")->Path, "./");
    // What ssh or rsync would read as something else.
    for (const char* bad :
         {"-oProxyCommand=touch x:/srv", "host::module", "host:", "host:~other/x", "a host:/srv"})
        EXPECT_THROW(ParseSshTarget(bad), std::invalid_argument) << bad;
}

TEST(SshTarget, TheSshCommandIsSplitAsRsyncSplitsItsDashE) {
    EXPECT_EQ(SshArguments(""), (std::vector<std::string>{"ssh"}));
    EXPECT_EQ(SshArguments("ssh  -p 2222"), (std::vector<std::string>{"ssh", "-p", "2222"}));
    EXPECT_EQ(SshArguments("ssh -i '/keys/my key' -o \"User=it''s\""),
              (std::vector<std::string>{"ssh", "-i", "/keys/my key", "-o", "User=it''s"}));
    EXPECT_EQ(SshArguments("ssh -o 'A=it''s'"), (std::vector<std::string>{"ssh", "-o", "A=it's"}));
    EXPECT_THROW(SshArguments("ssh -i 'open"), std::invalid_argument);
}

TEST(SshPublish, AMissingRemoteFolderIsNamedAndNotMade) {
    TempDir dir;
    const std::string missing = dir / "typo/";
    for (const char* command : {"releases", "rollback"}) {
        const auto r = Cli({command, "localhost:" + missing, "--ssh-command", KORVANE_LOCAL_SSH});
        EXPECT_EQ(r.Status, 2) << command;
        EXPECT_NE(r.Err.find("is not a folder"), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(missing));
    }
    // publish makes DEST, never the folder above it.
    TPublishFixture f;
    const auto r = Cli({"publish", f.Project.Path(), "localhost:" + missing + "dest/",
                        "--ssh-command", KORVANE_LOCAL_SSH});
    EXPECT_NE(r.Status, 0);
    EXPECT_NE(
        r.Err.find("\"localhost:" + missing.substr(0, missing.size() - 1) + "\", does not exist"),
        std::string::npos)
        << r.Err;
    EXPECT_FALSE(fs::exists(missing));
}

// rsync's --iconv converts DEST's own path as well as the names: a path that would change is
// refused before anything is made.
TEST(SshPublish, NamesInACodePageNeedAnAsciiPath) {
    TPublishFixture f;
    const std::string dest = f.Dest / "caf\xC3\xA9/";
    const auto r = Cli({"publish", f.Project.Path(), "localhost:" + dest, "--dest-names",
                        "code-page", "--ssh-command", KORVANE_LOCAL_SSH});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("give DEST a path in ASCII"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(dest));
}

// A power cut on the server must not leave a name clients read over bytes still in its cache:
// each step is flushed before it takes such a name (the release, current, the index), and the
// name after. The server's sync is watched: each call, with what was there when it ran.
TEST(SshPublish, TheServerFlushesEachStepBeforeItGoesLive) {
    for (const auto layout : {TPublishLayout::Releases, TPublishLayout::InPlace}) {
        const bool releases = layout == TPublishLayout::Releases;
        SCOPED_TRACE(releases ? "releases" : "in place");
        TPublishFixture f;
        TempDir bin;
        const std::string log = bin / "sync.log";
        // "ARGUMENTS|current's target|the releases|index when the live index is there"
        WriteFile(bin / "sync",
                  "#!/bin/sh\nd='" + f.DestDir +
                      "'\nprintf '%s|%s|%s|%s\\n' \"$*\" \"$(readlink \"$d/current\")\" "
                      "\"$(ls \"$d/releases\" 2>/dev/null)\" "
                      "\"$([ -e \"$d/patchlist.xml\" ] && echo index)\" >> '" +
                      log + "'\nexec /bin/sync \"$@\"\n");
        fs::permissions(bin / "sync", fs::perms::owner_all);
        const std::string path = std::getenv("PATH");
        ::setenv("PATH", (bin.Path() + ":" + path).c_str(), 1);
        auto options = f.Options();
        options.Layout = layout;
        const auto report = PublishOverSsh(options, {"localhost", f.DestDir}, KORVANE_LOCAL_SSH);
        ::setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(f.LiveProblems(), "");

        const std::string id = report.Release, link = "releases/" + id,
                          record = ".korvane-publish.tmp";
        auto call = [](const std::string& args, const std::string& current, const std::string& ids,
                       const std::string& index) {
            return args + '|' + current + '|' + ids + '|' + index + '\n';
        };
        const std::string expected =
            releases ? call("-f .", "", "", "") +             // the release whole, no name yet
                           call("-- .", "", id, "") +         // its name
                           call("-- " + record, "", id, "") + // the record ("next")
                           call("-- .", "", id, "") +         // and its name
                           call("-- .", link, id, "") +       // the switch
                           call("-- " + record, link, id, "") + call("-- .", link, id, "")
                     : call("-f .", "", "", "") + // every copy and the next index, none live
                           call("-- " + record, "", "", "") + call("-- .", "", "", "") +
                           call("-f .", "", "", "index") + // the burst
                           call("-- " + record, "", "", "index") + call("-- .", "", "", "index");
        EXPECT_EQ(ReadFile(log), expected);
    }
}

bool Gone(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const std::string stat = fs::exists(path) ? ReadFile(path) : "";
    return stat.empty() || stat.find(") Z") != std::string::npos;
}

// SIGTERM (as timeout and CI send) or kill -9 to korvane-cli alone while rsync runs: rsync
// ends with it, the live patch set is as it was, and the next run finishes.
TEST(SshPublish, ASignalToTheCliEndsRsyncAndLeavesTheLiveSet) {
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        TPublishFixture f;
        const std::string dest = "localhost:" + f.DestDir;
        const std::vector<std::string> publish = {"publish",       f.Project.Path(),  dest,
                                                  "--ssh-command", KORVANE_LOCAL_SSH, "-q"};
        ASSERT_EQ(Cli(publish).Status, 0);
        const std::string before = f.LiveIndex();
        f.MakeVersion(2);
        TempDir marks;
        const std::string mark = marks / "rsync";
        const pid_t cli = ::fork();
        if (cli == 0) {
            ::setenv("LOCAL_SSH_MARK", mark.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(KORVANE_CLI_PATH)};
            for (const auto& a : publish)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            std::freopen("/dev/null", "w", stderr);
            ::execv(KORVANE_CLI_PATH, argv.data());
            ::_exit(127);
        }
        for (int i = 0; i < 800 && !fs::exists(mark); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_TRUE(fs::exists(mark));
        pid_t server = 0, rsync = 0;
        std::istringstream(ReadFile(mark)) >> server >> rsync;
        ::kill(cli, signal);
        int status = 0;
        ::waitpid(cli, &status, 0);
        if (signal == SIGTERM) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
        }
        bool gone = false;
        for (int i = 0; i < 400 && !(gone = Gone(rsync)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_TRUE(gone) << "rsync outlived korvane-cli";
        ::kill(server, SIGKILL);
        EXPECT_EQ(f.LiveIndex(), before);
        EXPECT_EQ(f.LiveProblems(), "");
        const auto rerun = Cli(publish);
        EXPECT_EQ(rerun.Status, 0) << rerun.Err;
        EXPECT_EQ(f.LiveIndex(), f.ProjectIndex());
        EXPECT_EQ(f.LiveProblems(), "");
    }
}

TEST(SshPublish, ReleasesOverRsyncLinkedResumedAndSwitchedOnTheServer) {
    KORVANE_REQUIRE_TOOL("/usr/sbin/sshd");
    KORVANE_REQUIRE_TOOL("/usr/bin/rsync");
    if (::geteuid() != 0)
        GTEST_SKIP() << "a throwaway sshd logs in only the user who runs it as root";
    const TSshServer server;
    TPublishFixture f;
    // Quotes, spaces and a $ must reach the server's shell as plain characters.
    f.DestDir = f.Dest / "it's a $(dest)/";
    const TSshTarget target{"root@127.0.0.1", f.DestDir};
    auto options = f.Options();
    const auto first = PublishOverSsh(options, target, server.SshCommand());
    EXPECT_EQ(first.CopiedFiles, 4);
    EXPECT_EQ(f.LiveProblems(), "");
    EXPECT_EQ(f.LiveIndex(), f.ProjectIndex());

    // A kill at each step on the way (the child ends itself there), then the next run.
    for (const auto step : {TPublishStep::Copied, TPublishStep::Staged, TPublishStep::Switched}) {
        SCOPED_TRACE(StepName(step));
        f.MakeVersion(step == TPublishStep::Copied ? 2 : step == TPublishStep::Staged ? 3 : 4);
        ASSERT_EQ(KillAtStep(step,
                             [&](const TPublishHooks& hooks) {
                                 PublishOverSsh(options, target, server.SshCommand(), hooks);
                             }),
                  9);
        EXPECT_EQ(f.LiveProblems(), "");
        const auto rerun = PublishOverSsh(options, target, server.SshCommand());
        EXPECT_EQ(rerun.CopiedFiles, 0); // nothing sent twice
        EXPECT_EQ(f.LiveProblems(), "");
        EXPECT_EQ(f.LiveIndex(), f.ProjectIndex());
    }
    // Unchanged archives are hard links of the release before.
    f.MakeVersion(5);
    const auto fifth = PublishOverSsh(options, target, server.SshCommand());
    EXPECT_EQ(fifth.CopiedFiles, 1);
    EXPECT_EQ(InodeOf(f.DestDir + "releases/" + fifth.Previous + "/same.dat.lzma"),
              InodeOf(f.DestDir + "current/same.dat.lzma"));

    // The lock is the one local publishes take.
    {
        const TDestLock other(f.DestDir, false);
        EXPECT_THROW(PublishOverSsh(options, target, server.SshCommand()), EPublishInUse);
    }
    const auto cli = Cli({"publish", f.Project.Path(), "root@127.0.0.1:" + f.DestDir,
                          "--ssh-command", server.SshCommand(), "--json"});
    EXPECT_EQ(cli.Status, 0) << cli.Err;
    EXPECT_NE(cli.Out.find("\"already_live\": true"), std::string::npos) << cli.Out;

    // releases and rollback on the server.
    const std::string dest = "root@127.0.0.1:" + f.DestDir;
    const auto listed = Cli({"releases", dest, "--ssh-command", server.SshCommand()});
    EXPECT_EQ(listed.Status, 0) << listed.Err;
    EXPECT_NE(listed.Out.find(fifth.Release + "\t4\t"), std::string::npos) << listed.Out;
    EXPECT_NE(listed.Out.find("\tlive\n"), std::string::npos) << listed.Out;
    const auto back = Cli({"rollback", dest, "--ssh-command", server.SshCommand(), "-q"});
    EXPECT_EQ(back.Status, 0) << back.Err;
    EXPECT_EQ(fs::read_symlink(f.DestDir + "current").filename(), fifth.Previous);
    EXPECT_EQ(f.LiveProblems(), "");
    // Again: further back, not forward to the release just left.
    const auto further = Cli({"rollback", dest, "--ssh-command", server.SshCommand(), "--json"});
    EXPECT_EQ(further.Status, 0) << further.Err;
    EXPECT_NE(further.Out.find("\"from\": \"" + fifth.Previous + "\""), std::string::npos)
        << further.Out;
    const std::string older = fs::read_symlink(f.DestDir + "current").filename().string();
    EXPECT_LT(older, fifth.Previous);
    EXPECT_EQ(f.LiveProblems(), "");
    const auto same = Cli({"rollback", dest, "--ssh-command", server.SshCommand(), "--to", older});
    EXPECT_EQ(same.Status, 0) << same.Err;
    EXPECT_EQ(same.Out, "already live: releases/" + older + "; nothing to do\n");
    const auto nowhere =
        Cli({"rollback", dest, "--ssh-command", server.SshCommand(), "--to", "../../etc"});
    EXPECT_EQ(nowhere.Status, 2);
    EXPECT_NE(nowhere.Err.find("has no release ../../etc"), std::string::npos) << nowhere.Err;
}

TEST(SshPublish, InPlaceOverRsyncWithTheIndexLastAndAKillAtEachStep) {
    KORVANE_REQUIRE_TOOL("/usr/sbin/sshd");
    KORVANE_REQUIRE_TOOL("/usr/bin/rsync");
    if (::geteuid() != 0)
        GTEST_SKIP() << "a throwaway sshd logs in only the user who runs it as root";
    const TSshServer server;
    TPublishFixture f;
    f.DestDir = f.Dest / "flat $(it's)/";
    const TSshTarget target{"root@127.0.0.1", f.DestDir};
    auto options = f.Options();
    options.Layout = TPublishLayout::InPlace;
    options.Grace = std::chrono::seconds(0);
    EXPECT_EQ(PublishOverSsh(options, target, server.SshCommand()).CopiedFiles, 4);
    EXPECT_EQ(f.LiveProblems(), "");
    options.Layout.reset(); // found again: the folder holds a flat patch set
    int version = 2;
    for (const auto step : {TPublishStep::Copied, TPublishStep::Staged, TPublishStep::Switched}) {
        SCOPED_TRACE(StepName(step));
        f.MakeVersion(version++);
        ASSERT_EQ(KillAtStep(step,
                             [&](const TPublishHooks& hooks) {
                                 PublishOverSsh(options, target, server.SshCommand(), hooks);
                             }),
                  9);
        EXPECT_EQ(f.LiveProblems(), "");
        const auto rerun = PublishOverSsh(options, target, server.SshCommand());
        EXPECT_EQ(rerun.Layout, TPublishLayout::InPlace);
        EXPECT_EQ(rerun.CopiedFiles, 0); // nothing sent twice
        EXPECT_EQ(f.LiveProblems(), "");
        EXPECT_EQ(f.LiveIndex(), f.ProjectIndex());
        EXPECT_FALSE(fs::exists(f.DestDir + "gone.dat.lzma")); // --grace 0
    }
}

} // namespace
} // namespace korvane::test
