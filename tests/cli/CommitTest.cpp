// A project is never left half changed: kills at random moments, stops, full disks, two
// writers. The program itself runs as a child process where it is stopped.
#include "CliTestUtil.h"

#include "model/ProjectCommit.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace korvane::cli::test {
namespace {

using namespace std::chrono_literals;

// korvane-cli as a child process, its output thrown away (standard error to errPath).
pid_t Spawn(const std::vector<std::string>& args, const std::string& errPath = "/dev/null") {
    // posix_spawn wants writable char pointers, so the executable path and the arguments are
    // copied into locals whose buffers live until the call returns.
    std::vector<char*> argv;
    std::string exe = KORVANE_CLI_PATH;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to /dev/null; standard error is created or truncated at errPath, so
    // that file holds only this run's text.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    // Retries when a signal interrupts the wait, then returns the exit code, or 128 plus the
    // signal number for a child killed by one: a SIGTERM (15) death reads as 143.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void CopyTree(const std::string& from, const std::string& to) {
    // Removing first matters, because a recursive copy onto an existing folder would keep files
    // that a previous round left there.
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

void MakeTreeAt(const std::string& folder, const Tree& tree) {
    for (const auto& [name, bytes] : tree) {
        std::string native = name;
        // Names use '\\' between levels; turning it into '/' makes real nested folders below the
        // plain string path.
        std::replace(native.begin(), native.end(), '\\', '/');
        WriteFile(folder + "/" + native, bytes);
    }
}

bool HasLeftovers(const std::string& folder) {
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // A leftover is any entry, at any depth, whose name starts with ".korvane" or contains
        // ".tmp".
        if (name.rfind(".korvane", 0) == 0 || name.find(".tmp") != std::string::npos)
            return true;
    }
    return false;
}

Tree Files(uint32_t seed, int count, const std::string& prefix) {
    Tree tree;
    // Odd indexes go under "sub\\" and sizes grow by 1500 from 2000. Files(1, 8, "") runs from
    // f0.dat at 2000 bytes to sub\f7.dat at 12500. Each file is seeded seed + i, so two calls with
    // one seed give equal bytes.
    for (int i = 0; i < count; ++i)
        tree[prefix + (i % 2 ? "sub\\" : "") + "f" + std::to_string(i) + ".dat"] =
            SampleBytes(2000 + 1500 * i, static_cast<uint32_t>(seed + i));
    return tree;
}

struct Scenario {
    const char* Name;
    std::vector<std::string> Args; // "@P" is the project, "@A" / "@N" the inputs
};

// Kills the command at random moments; after the next command (verify, which completes or
// removes what the killed run left) the project is the one before or the one after, whole,
// with no file that no entry lists.
void KillAtRandomMoments(int signal, int rounds) {
    TempDir root;
    MakeTreeAt(root / "in", Files(1, 8, ""));
    // These are the same eight files with two of them rewritten and one new file in a new folder,
    // so add has changed content and a new folder to commit.
    Tree changed = Files(1, 8, "");
    changed["sub\\f1.dat"] = SampleBytes(5000, 99);
    changed["sub\\f3.dat"] = SampleBytes(100, 98);
    changed["more\\g.dat"] = SampleBytes(4000, 97);
    MakeTreeAt(root / "add", changed);
    MakeTreeAt(root / "other", Files(50, 5, "o"));
    const std::string base = root / "base", proj = root / "proj";
    // base is built once and copied before every run, so each run, timed or killed, starts from
    // the same project.
    ASSERT_EQ(Cli({"new", root / "in", base, "--quiet"}).Status, 0);

    const Scenario scenarios[] = {
        {"add", {"add", "@P", root / "add", "-j", "2", "--quiet"}},
        {"new --force", {"new", root / "other", "@P", "--force", "-j", "2", "--quiet"}},
        {"delete", {"delete", "@P", "f0.dat", "sub\\f3.dat", "f4.dat"}},
    };
    // The seed depends on the signal, so the kill and terminate tests draw different but
    // repeatable delay sequences.
    std::mt19937 random(12345 + signal);
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.Name);
        std::vector<std::string> args = s.Args;
        for (auto& a : args)
            if (a == "@P")
                a = proj;
        // The state after, and how long the whole run takes.
        CopyTree(base, proj);
        const std::string before = ReadFile(proj + "/patchlist.xml");
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Wait(Spawn(args)), 0);
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string after = ReadFile(proj + "/patchlist.xml");
        // The command must change the index, or a killed run could not be told apart from one that
        // finished.
        ASSERT_NE(before, after);
        // span is the length of the unkilled run in microseconds and sets the scale for the kill
        // delays.
        const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();

        int sawBefore = 0, sawAfter = 0;
        for (int round = 0; round < rounds; ++round) {
            CopyTree(base, proj);
            const pid_t pid = Spawn(args);
            ASSERT_GT(pid, 0);
            // Half the kills late in the run, where the commit is.
            const auto delay =
                round % 2 ? random() % (span + 1) : span / 2 + random() % (span * 3 / 4 + 1);
            // Odd rounds draw from 0 to span. Even rounds draw from span/2 to span/2 + 3·span/4.
            // With a span of 40000 microseconds, an even round kills between 20000 and 50000, so
            // some kills come after the run has already ended.
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            kill(pid, signal);
            // The signal may land after the process has exited, so a clean 0 is accepted as well
            // as death by that signal.
            const int status = Wait(pid);
            EXPECT_TRUE(status == 0 || status == 128 + signal) << status;

            // verify runs in process on the same folder, and with --quiet it must print nothing to
            // standard output.
            const auto verified = Cli({"verify", proj, "--strict", "--quiet"});
            EXPECT_EQ(verified.Status, 0) << "round " << round << "\n"
                                          << verified.Out << verified.Err;
            EXPECT_EQ(verified.Out, "");
            EXPECT_FALSE(HasLeftovers(proj)) << "round " << round;
            const std::string index = ReadFile(proj + "/patchlist.xml");
            EXPECT_TRUE(index == before || index == after) << "round " << round;
            // The conditional picks which counter to increment.
            ++(index == before ? sawBefore : sawAfter);
        }
        // Not asserted (timing), but shown: both outcomes should occur.
        std::printf("%s: %d kills, %d before, %d after\n", s.Name, rounds, sawBefore, sawAfter);
    }
}

// Under ThreadSanitizer every run is many times slower; a few rounds still race the stop
// against the workers.
#if defined(__SANITIZE_THREAD__)
constexpr int Rounds = 6;
#else
constexpr int Rounds = 30;
#endif

TEST(CliCommit, KillAtRandomMoments) {
    KillAtRandomMoments(SIGKILL, Rounds);
}

TEST(CliCommit, TerminateAtRandomMoments) {
    KillAtRandomMoments(SIGTERM, Rounds);
}

// A stop while files are being built: the staging goes, the project stays as it was, and
// the exit status tells the signal; a second signal ends the run at once.
TEST(CliCommit, StopsAreClean) {
    TempDir root;
    MakeTreeAt(root / "in", Files(3, 4, ""));
    Tree big;
    // Three files of 512 KiB (512 << 10 bytes) make add with -j 1 slow enough to be stopped while
    // it builds.
    for (int i = 0; i < 3; ++i)
        big["big" + std::to_string(i) + ".dat"] =
            SampleBytes(512 << 10, static_cast<uint32_t>(70 + i));
    MakeTreeAt(root / "big", big);
    const std::string proj = root / "proj";
    ASSERT_EQ(Cli({"new", root / "in", proj, "--quiet"}).Status, 0);
    const std::string before = ReadFile(proj + "/patchlist.xml");
    // True while any entry directly inside the project folder has a name starting with
    // StagingPrefix.
    auto staging = [&] {
        for (const auto& e : fs::directory_iterator(proj))
            if (e.path().filename().string().rfind(StagingPrefix, 0) == 0)
                return true;
        return false;
    };
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const bool twice : {false, true}) {
            SCOPED_TRACE(std::to_string(signal) + (twice ? " twice" : " once"));
            // The second signal ends the run at once, its threads unjoined by design: under
            // the thread checker that is no leak to report.
            const char* tsan = std::getenv("TSAN_OPTIONS");
            // The value is copied before setenv, since the pointer getenv returned may not stay
            // valid after the environment changes.
            const std::string saved = tsan ? tsan : "";
            if (tsan && twice)
                ::setenv("TSAN_OPTIONS", (saved + " report_thread_leaks=0").c_str(), 1);
            // The child takes its environment at spawn, so the changed variable only has to hold
            // for this call and is restored straight after.
            const pid_t pid = Spawn({"add", proj, root / "big", "-j", "1", "--quiet"});
            if (tsan)
                ::setenv("TSAN_OPTIONS", saved.c_str(), 1);
            // Waits up to 500 × 5 ms = 2.5 s for staging to appear, then 50 ms more so the signal
            // lands while files are being built.
            for (int i = 0; i < 500 && !staging(); ++i)
                std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(50ms);
            kill(pid, signal);
            // The second signal follows at once, before the first stop can finish.
            if (twice)
                kill(pid, signal);
            EXPECT_EQ(Wait(pid), 128 + signal);
            // Only the single-signal stop is required to have removed the staging.
            if (!twice) {
                EXPECT_FALSE(staging());
            }
            EXPECT_EQ(ReadFile(proj + "/patchlist.xml"), before);
            // Each round must leave a project that strict verify accepts, because the next round's
            // add starts from it.
            const auto verified = Cli({"verify", proj, "--strict"});
            EXPECT_EQ(verified.Status, 0) << verified.Out;
            EXPECT_FALSE(HasLeftovers(proj));
        }
    }
}

// A stopped new into a fresh folder says so and leaves no folder it made for its archives.
TEST(CliCommit, StoppedNewSaysSoAndLeavesNoEmptyFolders) {
    TempDir root;
    Tree big;
    for (int i = 0; i < 6; ++i)
        big["deep\\er\\big" + std::to_string(i) + ".dat"] =
            SampleBytes(1 << 20, static_cast<uint32_t>(80 + i));
    MakeTreeAt(root / "in", big);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string proj = root / "fresh", err = root / "err.txt";
        // Each signal starts with no project folder at all.
        fs::remove_all(proj);
        const pid_t pid = Spawn({"new", root / "in", proj, "-j", "1", "-l", "5"}, err);
        auto started = [&] { return fs::exists(proj + "/deep/er"); };
        // Waits up to 1000 × 5 ms = 5 s for the run to have made the archive folder, so the stop
        // has something to clean.
        for (int i = 0; i < 1000 && !started(); ++i)
            std::this_thread::sleep_for(5ms);
        kill(pid, signal);
        EXPECT_EQ(Wait(pid), 128 + signal);
        // Standard error must hold exactly this one line, with the signal named.
        EXPECT_EQ(ReadFile(err), std::string("korvane-cli: stopped by ") +
                                     (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                     "; the project is unchanged\n");
        // Any entry found below the project folder counts as a failure and is named in the
        // message.
        for (const auto& e : fs::recursive_directory_iterator(proj))
            ADD_FAILURE() << e.path() << " was left behind";
    }
}

TEST(CliCommit, OneWriterAtATime) {
    TempDir root;
    MakeTreeAt(root / "in", Files(5, 6, ""));
    MakeTreeAt(root / "more", Files(40, 3, "m"));
    const std::string proj = root / "proj";
    ASSERT_EQ(Cli({"new", root / "in", proj, "--quiet"}).Status, 0);
    // The lock is taken on the path with a trailing slash, and the message quotes the path that
    // way.
    const std::string busy =
        "korvane-cli: the project \"" + proj + "/\" is in use by another run\n";
    {
        // Another run holds the project: every command fails at once and changes nothing.
        auto holder = std::make_unique<TProjectLock>(proj + "/", TLockMode::Exclusive, false);
        const std::string before = ReadFile(proj + "/patchlist.xml");
        // Readers are refused too: list and verify fail like the writers while the exclusive lock
        // is held, each with status 2 and the same single line.
        const std::vector<std::vector<std::string>> commands = {
            {"add", proj, root / "more"},
            {"new", root / "more", proj, "--force"},
            {"delete", proj, "f1.dat"},
            {"list", proj},
            {"verify", proj},
        };
        for (const auto& args : commands) {
            SCOPED_TRACE(args[0]);
            const auto r = Cli(args);
            EXPECT_EQ(r.Status, 2);
            EXPECT_EQ(r.Err, busy);
        }
        EXPECT_EQ(ReadFile(proj + "/patchlist.xml"), before);

        // --wait waits for it.
        const pid_t waiting = Spawn({"add", proj, root / "more", "--wait", "--quiet"});
        // WNOHANG returns 0 only while the child has not exited, so after 300 ms this shows add
        // still blocked on the lock.
        std::this_thread::sleep_for(300ms);
        int status = 0;
        EXPECT_EQ(waitpid(waiting, &status, WNOHANG), 0); // still waiting
        // Releasing the lock lets the waiting add go on and finish with status 0.
        holder.reset();
        EXPECT_EQ(Wait(waiting), 0);
        // Files(40, 3, "m") puts its prefix before each name, so mf0.dat is one of the added
        // files; list prints a name followed by a tab.
        EXPECT_NE(Cli({"list", proj}).Out.find("mf0.dat\t"), std::string::npos);
    }

    // add during delete, both waiting: both changes are in, nothing comes back.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Each round deletes a different one of the first four files of Files(5, 6, ""), and the
        // add folder does not contain that file.
        const std::string name =
            std::vector<std::string>{"f0.dat", "sub\\f1.dat", "f2.dat", "sub\\f3.dat"}[round];
        // Both runs are started back to back with --wait, so whichever gets the lock second waits
        // instead of failing.
        const pid_t deleting = Spawn({"delete", proj, name, "--wait"});
        const pid_t adding = Spawn({"add", proj, root / "more", "--force", "--wait", "--quiet"});
        EXPECT_EQ(Wait(deleting), 0);
        EXPECT_EQ(Wait(adding), 0);
        // A leading newline lets the first listed line match the same "\n" + name + "\t" pattern
        // as every other line.
        const auto listed = "\n" + Cli({"list", proj}).Out;
        EXPECT_EQ(listed.find("\n" + name + "\t"), std::string::npos) << listed;
        // mf2.dat belongs to the add, so finding it shows that add's change survived alongside
        // delete's.
        EXPECT_NE(listed.find("\nmf2.dat\t"), std::string::npos) << listed;
        const auto verified = Cli({"verify", proj, "--strict"});
        EXPECT_EQ(verified.Status, 0) << verified.Out;
    }
}

// A small tmpfs stands for a full disk (mounting needs root; skipped otherwise).
class SmallDisk {
public:
    explicit SmallDisk(const std::string& folder) : FFolder(folder) {
        fs::create_directories(folder);
        // Mounted stays false when mount fails, and the test turns that into a skip.
        Mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=512k") == 0;
    }
    ~SmallDisk() {
        // MNT_DETACH unmounts lazily, so the tmpfs goes even if a file in it is still open.
        if (Mounted)
            ::umount2(FFolder.c_str(), MNT_DETACH);
    }
    // Takes every free byte but about keep.
    void Fill(const std::string& path, size_t keep) {
        const std::string block(4096, 'x');
        {
            // Each 4096-byte block is flushed, so the stream fails at the first block the disk
            // cannot take and the loop ends there.
            std::ofstream out(path, std::ios::binary);
            while (out.write(block.data(), block.size()))
                out.flush();
        }
        // Shrinking the file by keep bytes frees about that much space. A file no longer than keep
        // is cut to 0, and Fill(path, 0) leaves the disk as full as the writes made it.
        fs::resize_file(path, fs::file_size(path) > keep ? fs::file_size(path) - keep : 0);
    }
    bool Mounted = false;

private:
    std::string FFolder;
};

TEST(CliCommit, FullDiskKeepsTheProjectAndNamesTheFile) {
    TempDir root;
    SmallDisk disk(root / "disk");
    if (!disk.Mounted)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    MakeTreeAt(root / "in", Files(7, 5, ""));
    const std::string proj = root / "disk/proj";
    // The project lives on the 512 KiB tmpfs, so every write the commands make competes for that
    // space.
    ASSERT_EQ(Cli({"new", root / "in", proj, "--quiet"}).Status, 0);
    const std::string before = ReadFile(proj + "/patchlist.xml");
    const Tree archives = ArchivesBelow(proj);

    Tree bigger;
    // The names are the project's own, but each file is 60000 bytes seeded 300 plus the old size;
    // f0.dat was 2000 bytes, so its seed is 2300.
    for (const auto& [name, bytes] : Files(7, 5, ""))
        bigger[name] = SampleBytes(
            60000, static_cast<uint32_t>(300 + bytes.size())); // compresses to more than is free
    MakeTreeAt(root / "bigger", bigger);
    // About 8192 bytes stay free, enough for small writes but not for the new archives.
    disk.Fill(root / "disk/filler", 8192);

    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string Message; // the start of the error line
    };
    const Case cases[] = {
        {"add",
         {"add", proj, root / "bigger", "-j", "1", "--quiet"},
         "korvane-cli: Cannot write to \"" + proj + "/"},
        {"delete",
         {"delete", proj, "f0.dat"},
         "korvane-cli: Cannot write to \"" + proj + "/patchlist.xml\". No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (std::string(c.Name) == "delete")
            disk.Fill(root / "disk/filler2", 0);
        const auto r = Cli(c.Args);
        EXPECT_EQ(r.Status, 2);
        // rfind at position 0 checks that the error starts with the expected text; for add, only
        // the project folder part of the named path is fixed.
        EXPECT_EQ(r.Err.rfind(c.Message, 0), 0u) << r.Err;
        EXPECT_NE(r.Err.find("No space left on device"), std::string::npos) << r.Err;
        // Exactly one newline means the failure is reported as a single line.
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        EXPECT_EQ(ReadFile(proj + "/patchlist.xml"), before);
        // Archives compare byte for byte by relative path, so any archive written, changed or
        // removed shows up here.
        EXPECT_EQ(ArchivesBelow(proj), archives);
        EXPECT_FALSE(HasLeftovers(proj));
    }
    EXPECT_EQ(Cli({"verify", proj, "--strict"}).Status, 0);
}

TEST(CliCommit, WriteProtectedIndexOrFolderChangesNothing) {
    TempDir root;
    MakeTreeAt(root / "in", Files(9, 3, ""));
    Tree changed = Files(9, 3, "");
    // One file with new content gives add something to commit.
    changed["f0.dat"] = "changed";
    MakeTreeAt(root / "changed", changed);
    const std::string proj = root / "proj";
    ASSERT_EQ(Cli({"new", root / "in", proj, "--quiet"}).Status, 0);
    const std::string before = ReadFile(proj + "/patchlist.xml");
    const Tree archives = ArchivesBelow(proj);
    // First the index alone is made read-only, then the whole project folder.
    for (const std::string& protectedPath : {proj + "/patchlist.xml", proj}) {
        SCOPED_TRACE(protectedPath);
        const auto mode = fs::status(protectedPath).permissions();
        // This is mode 0544: owner read and search, group and others read, and no write bit for
        // anyone.
        fs::permissions(protectedPath, fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::group_read | fs::perms::others_read);
        const auto r = Cli({"add", proj, root / "changed", "--quiet"});
        // The mode is restored before any check, so the next round starts from a writable project
        // even when a check fails.
        fs::permissions(protectedPath, mode);
        EXPECT_EQ(r.Status, 2);
        // Both protections must produce the same message, naming the index.
        EXPECT_EQ(r.Err, "korvane-cli: Cannot create file \"" + proj +
                             "/patchlist.xml\". Permission denied\n");
        EXPECT_EQ(ReadFile(proj + "/patchlist.xml"), before);
        EXPECT_EQ(ArchivesBelow(proj), archives);
        EXPECT_FALSE(HasLeftovers(proj));
    }
}

} // namespace
} // namespace korvane::cli::test
