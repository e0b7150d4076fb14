// plan, sync and diff checked against each other over a table of small release changes.
#include "CliTestUtil.h"

#include <nlohmann/json.hpp>

#include <QLocale>

#include <algorithm>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::cli::test {
namespace {

using nlohmann::json;

// Fails the test when the command exited with a status other than 0, yet still parses its standard
// output, so json::parse throws on output that is not JSON and the test stops there.
json Parse(const CliResult& r) {
    EXPECT_EQ(r.Status, 0) << r.Err;
    return json::parse(r.Out);
}

// name -> state of every file of a plan's or diff's "files" except unchanged ones.
std::map<std::string, std::string> Changes(const json& document) {
    // Keyed by name, so the map can be compared directly with ReleaseCase::Plan. Entries in state
    // "left_out" are dropped as well as unchanged ones, because a case lists its left-out names
    // separately.
    std::map<std::string, std::string> changes;
    for (const auto& file : document.at("files"))
        if (file.at("state") != "unchanged" && file.at("state") != "left_out")
            changes[file.at("name").get<std::string>()] = file.at("state").get<std::string>();
    return changes;
}

// Before is the tree the project is built from and After is the input handed to plan and sync.
// LeftOut holds the names that the plan marks "left_out", compared as a vector, so their order
// must match the plan's order.
struct ReleaseCase {
    const char* Name;
    Tree Before, After;
    std::vector<std::string> Excludes; // options for plan and sync
    // Expected plan: name -> state, for every file that is not unchanged.
    std::map<std::string, std::string> Plan;
    int Unchanged;
    std::vector<std::string> LeftOut;
};

// Three contents of different sizes and seeds. In "renamed by letter case", readme.txt becoming
// README.txt counts as one changed file, not a removal plus an addition. "*.PDB" catches lowercase
// .pdb names. In the last case the excluded folder is reported once as "cache\" rather than file
// by file, and its listed file cache\y is removed.
std::vector<ReleaseCase> Cases() {
    const std::string a = SampleBytes(70000, 1), b = SampleBytes(3000, 2), c = SampleBytes(500, 3);
    return {
        {"a file added",
         {{"a.dat", a}},
         {{"a.dat", a}, {"sub\\b.dat", b}},
         {},
         {{"sub\\b.dat", "new"}},
         1,
         {}},
        {"a file changed, same size",
         {{"a.dat", a}, {"b.dat", b}},
         {{"a.dat", SampleBytes(a.size(), 9)}, {"b.dat", b}},
         {},
         {{"a.dat", "changed"}},
         1,
         {}},
        {"a file changed in size",
         {{"a.dat", a}, {"b.dat", b}},
         {{"a.dat", a + "x"}, {"b.dat", b}},
         {},
         {{"a.dat", "changed"}},
         1,
         {}},
        {"a file removed, its folder emptied",
         {{"a.dat", a}, {"old\\deep\\c.dat", c}},
         {{"a.dat", a}},
         {},
         {{"old\\deep\\c.dat", "removed"}},
         1,
         {}},
        {"nothing changed",
         {{"a.dat", a}, {"sub\\b.dat", b}},
         {{"a.dat", a}, {"sub\\b.dat", b}},
         {},
         {},
         2,
         {}},
        {"renamed by letter case",
         {{"readme.txt", c}, {"a.dat", a}},
         {{"README.txt", c}, {"a.dat", a}},
         {},
         {{"README.txt", "changed"}},
         1,
         {}},
        {"left out by --exclude",
         {{"a.dat", a}, {"debug.pdb", b}},
         {{"a.dat", a}, {"debug.pdb", b}, {"more.pdb", c}},
         {"--exclude", "*.PDB"},
         {{"debug.pdb", "removed"}},
         1,
         {"debug.pdb", "more.pdb"}},
        {"everything at once",
         {{"same.dat", a}, {"grow.dat", b}, {"gone\\x.dat", c}, {"Case.txt", c}, {"cache\\y", b}},
         {{"same.dat", a},
          {"grow.dat", b + b},
          {"case.TXT", c},
          {"new\\n.dat", b},
          {"cache\\y", b},
          {"cache\\z", c}},
         {"--exclude", "cache"},
         {{"grow.dat", "changed"},
          {"gone\\x.dat", "removed"},
          {"case.TXT", "changed"},
          {"new\\n.dat", "new"},
          {"cache\\y", "removed"}},
         1,
         {"cache\\"}},
    };
}

// For each case it builds a release from Before and syncs it to After. It then checks that the
// plan's JSON, the plan's text, sync's counts and diff's report of old against new all tell the
// same story.
TEST(CliRelease, PlanSyncAndDiffAgree) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.Name);
        TempDir before, after, work;
        MakeTree(before, c.Before);
        MakeTree(after, c.After);
        const std::string proj = work / "proj", old = work / "old";
        ASSERT_EQ(Cli({"new", before.Path(), proj, "--quiet"}).Status, 0);
        // The copy is taken before plan or sync runs, so old stays the first release; diff needs
        // it as its baseline and the "plan wrote nothing" check compares against it.
        fs::copy(proj, old, fs::copy_options::recursive);

        // The exclude options go only to plan and sync; list, verify and diff take none.
        auto withExcludes = [&](std::vector<std::string> args) {
            args.insert(args.end(), c.Excludes.begin(), c.Excludes.end());
            return args;
        };

        // The plan, as JSON and as text.
        const json plan = Parse(Cli(withExcludes({"plan", proj, after.Path(), "--json"})));
        EXPECT_EQ(plan.at("version"), 1);
        EXPECT_EQ(Changes(plan), c.Plan);
        const json& totals = plan.at("totals");
        EXPECT_EQ(totals.at("unchanged"), c.Unchanged);
        std::vector<std::string> leftOut;
        int64_t toCompress = 0;
        // A file without a "compress" field counts as not compressed. The sizes of the files that
        // are compressed must add up to totals.bytes_to_compress.
        for (const auto& file : plan.at("files")) {
            if (file.at("state") == "left_out")
                leftOut.push_back(file.at("name"));
            if (file.value("compress", false))
                toCompress += file.at("size").get<int64_t>();
        }
        EXPECT_EQ(leftOut, c.LeftOut);
        EXPECT_EQ(totals.at("bytes_to_compress"), toCompress);
        const auto text = Cli(withExcludes({"plan", proj, after.Path()}));
        EXPECT_EQ(text.Status, 0);
        // The search starts at size() - 2 to skip the final newline. For "a\nb\n", rfind('\n', 2)
        // returns 1, so the result is "b\n". If there is only one line, npos + 1 wraps to 0 and
        // the whole output is used. The trailing newline is kept for the " to compress\n" check.
        const std::string lastLine = text.Out.substr(text.Out.rfind('\n', text.Out.size() - 2) + 1);
        // A position of 0 means the counts open the last line rather than just appearing somewhere
        // in it.
        EXPECT_EQ(lastLine.find(std::to_string(totals.at("new").get<int>()) + " new, " +
                                std::to_string(totals.at("changed").get<int>()) + " changed, " +
                                std::to_string(c.Unchanged) + " unchanged, " +
                                std::to_string(totals.at("removed").get<int>()) + " removed; "),
                  0u)
            << text.Out;
        EXPECT_NE(lastLine.find(" to compress\n"), std::string::npos) << lastLine;
        // Plan must leave the project alone, judged by comparing the list output of proj with that
        // of the untouched copy.
        EXPECT_EQ(Cli({"list", proj}).Out, Cli({"list", old}).Out) << "plan wrote nothing";

        // sync does what the plan said, in the same counts.
        const json sync = Parse(Cli(withExcludes({"sync", proj, after.Path(), "--json"})));
        // Every file planned as new or changed must be built, no more and no fewer.
        EXPECT_EQ(sync.at("built").get<int>(),
                  totals.at("new").get<int>() + totals.at("changed").get<int>());
        EXPECT_EQ(sync.at("unchanged"), c.Unchanged);
        EXPECT_EQ(sync.at("removed"), totals.at("removed"));
        EXPECT_EQ(sync.at("failed"), 0);

        // Afterwards the project mirrors the input: nothing left to do, every archive listed.
        const json again = Parse(Cli(withExcludes({"plan", proj, after.Path(), "--json"})));
        // A second plan after sync must find nothing left to do and nothing to compress.
        EXPECT_EQ(Changes(again), (std::map<std::string, std::string>{}));
        EXPECT_EQ(again.at("totals").at("bytes_to_compress"), 0);
        EXPECT_EQ(Cli({"verify", proj}).Status, 0);
        const json listed = Parse(Cli({"list", proj, "--json"}));
        std::set<std::string> archives;
        for (const auto& entry : listed.at("entries"))
            archives.insert(entry.at("archive").get<std::string>());
        std::set<std::string> onDisk;
        // Archive names found on disk use '/', while list's archive field uses '\'. Each name is
        // rewritten before the two sets are compared, so an archive without an entry, or an entry
        // without an archive, both fail.
        for (const auto& [name, bytes] : ArchivesBelow(proj)) {
            std::string index = name;
            std::replace(index.begin(), index.end(), '/', '\\');
            onDisk.insert(index);
        }
        EXPECT_EQ(onDisk, archives);
        // Folders emptied by removals, such as old\deep in the removal case, must be gone after
        // sync.
        for (const auto& e : fs::recursive_directory_iterator(proj))
            if (e.is_directory()) {
                EXPECT_FALSE(fs::is_empty(e.path())) << e.path() << " was left empty";
            }

        // diff of the two releases reports what the plan said.
        const json diff = Parse(Cli({"diff", old, proj, "--json"}));
        EXPECT_EQ(diff.at("version"), 1);
        EXPECT_EQ(Changes(diff), c.Plan);
        EXPECT_EQ(diff.at("totals").at("unchanged"), c.Unchanged);
        // Removed files have no archive in proj and are skipped. full adds up every remaining
        // archive and download adds up only new and changed ones; both are checked against the
        // sizes on disk.
        int64_t download = 0, full = 0;
        for (const auto& file : diff.at("files")) {
            if (file.at("state") == "removed")
                continue;
            std::string path = proj + "/" + file.at("name").get<std::string>() + ".lzma";
            std::replace(path.begin(), path.end(), '\\', '/');
            const auto size = static_cast<int64_t>(fs::file_size(path));
            EXPECT_EQ(file.at("archive_size"), size);
            full += size;
            if (file.at("state") != "unchanged")
                download += size;
        }
        EXPECT_EQ(diff.at("totals").at("download_bytes"), download);
        EXPECT_EQ(diff.at("totals").at("full_download_bytes"), full);
    }
}

// Every file and folder below root with its bytes and modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>>
Snapshot(const std::string& root) {
    // The root itself is included, so adding or removing an entry directly below it shows up as a
    // change in its modification time. Folders are stored with empty contents.
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    files[root] = {"", fs::last_write_time(root)};
    for (const auto& e : fs::recursive_directory_iterator(root))
        files[e.path().string()] = {e.is_regular_file() ? ReadFile(e.path().string()) : "",
                                    fs::last_write_time(e.path())};
    return files;
}

// sync --dry-run says what plan says, in text and JSON, and leaves the project as it was.
TEST(CliRelease, SyncDryRunIsThePlan) {
    // Each case runs a text pass and a JSON pass. A single snapshot taken before both passes is
    // compared after them.
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.Name);
        TempDir before, after, work;
        MakeTree(before, c.Before);
        MakeTree(after, c.After);
        const std::string proj = work / "proj";
        ASSERT_EQ(Cli({"new", before.Path(), proj, "--quiet"}).Status, 0);
        const auto snapshot = Snapshot(proj);
        for (const std::vector<std::string> options :
             {std::vector<std::string>{"-n"}, {"--dry-run", "--json"}}) {
            std::vector<std::string> sync = {"sync", proj, after.Path()};
            sync.insert(sync.end(), options.begin(), options.end());
            std::vector<std::string> plan = {"plan", proj, after.Path()}; // without the -n
            // Skipping the first option drops the dry-run flag ("-n" or "--dry-run"), so plan gets
            // no option on the first pass and only "--json" on the second.
            plan.insert(plan.end(), options.begin() + 1, options.end());
            for (auto* args : {&sync, &plan})
                args->insert(args->end(), c.Excludes.begin(), c.Excludes.end());
            // Status, standard output and standard error must match byte for byte.
            const auto planned = Cli(plan), dry = Cli(sync);
            EXPECT_EQ(dry.Status, planned.Status);
            EXPECT_EQ(dry.Out, planned.Out);
            EXPECT_EQ(dry.Err, planned.Err);
        }
        EXPECT_EQ(Snapshot(proj), snapshot) << "a dry run writes nothing";
    }
}

// 1536000 + 100 = 1536100 bytes. Divided by 1048576 that is about 1.465, shown as "1.46 MB" with a
// point; under a German locale a decimal comma would give "1,46".
TEST(CliRelease, TotalsLinesUseFixedFigures) {
    TempDir before, after, work;
    MakeTree(before, {{"a.dat", SampleBytes(2000, 1)}, {"gone.dat", "x"}});
    // 1,500 KiB + 100 bytes to compress: 1.46 MB.
    MakeTree(after,
             {{"a.dat", SampleBytes(2000, 1)}, {"big.dat", std::string(1536000 + 100, 'x')}});
    const std::string proj = work / "proj";
    ASSERT_EQ(Cli({"new", before.Path(), proj, "--quiet"}).Status, 0);
    fs::copy(proj, work / "old", fs::copy_options::recursive);

    // A locale with a decimal comma must not change the figures.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto plan = Cli({"plan", proj, after.Path()});
    QLocale::setDefault(saved);
    EXPECT_EQ(plan.Out, "new       big.dat\n"
                        "removed   gone.dat\n"
                        "1 new, 0 changed, 1 unchanged, 1 removed; 1.46 MB to compress\n");

    ASSERT_EQ(Cli({"sync", proj, after.Path(), "--quiet"}).Status, 0);
    const auto diff = Cli({"diff", work / "old", proj});
    EXPECT_EQ(diff.Status, 0);
    // These are the two archives left after sync: a.dat unchanged and big.dat new.
    const auto total = fs::file_size(proj + "/a.dat.lzma") + fs::file_size(proj + "/big.dat.lzma");
    EXPECT_EQ(diff.Out.substr(0, diff.Out.find('\n') + 1), "new       big.dat\n");
    EXPECT_NE(diff.Out.find("1 new, 0 changed, 1 unchanged, 1 removed; clients download "),
              std::string::npos)
        << diff.Out;
    EXPECT_GT(total, 0u);
}

// Replacing sub\b.dat with a named pipe makes it unreadable as a file, while a.dat is deleted
// outright. Sync removes a.dat's entry and archive, counts b.dat as failed, and exits with 1.
TEST(CliRelease, SyncKeepsEntriesOfFilesThatFailed) {
    TempDir in, work;
    MakeTree(in, {{"a.dat", "one"}, {"sub\\b.dat", "two"}});
    const std::string proj = work / "proj";
    ASSERT_EQ(Cli({"new", in.Path(), proj, "--quiet"}).Status, 0);
    // b.dat changes into something that cannot be read as a file.
    fs::remove(in / "sub\\b.dat");
    ASSERT_EQ(mkfifo((in / "sub\\b.dat").c_str(), 0644), 0);
    fs::remove(in / "a.dat");
    const auto r = Cli({"sync", proj, in.Path()});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "0 built, 0 unchanged, 1 removed, 1 failed\n");
    const auto listed = Cli({"list", proj});
    // The only line left in the list is b.dat's old entry, so the failed file keeps its entry from
    // the earlier release.
    EXPECT_EQ(listed.Out.substr(0, listed.Out.find('\t')), "sub\\b.dat") << listed.Out;
    EXPECT_FALSE(fs::exists(proj + "/a.dat.lzma"));
    EXPECT_TRUE(fs::exists(proj + "/sub/b.dat.lzma"));
}

// Folders nested below root until their path is longer than PATH_MAX, with a file at the end.
void MakeDeepChain(const std::string& root) {
    // Each step creates and opens one 200-character name relative to the previous folder's
    // descriptor, so no call ever passes a long path. 25 levels of 201 characters each add about
    // 5025 characters, beyond Linux's PATH_MAX of 4096. A failed open ends the loop and fails the
    // assertion below.
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    const std::string name(200, 'd');
    for (int i = 0; i < 25 && fd >= 0; ++i) {
        mkdirat(fd, name.c_str(), 0755);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    const int file = openat(fd, "deep.dat", O_WRONLY | O_CREAT, 0644);
    EXPECT_EQ(write(file, "x", 1), 1);
    close(file);
    close(fd);
}

// Removes parent/name and everything below it, however long the paths get.
void RemoveAt(int parent, const std::string& name) {
    // O_NOFOLLOW keeps a symbolic link from being descended, and anything that will not open as a
    // folder is unlinked instead. Names are gathered before any removal so that readdir does not
    // run while the folder changes. The recursion goes through dirfd, so every path stays a single
    // name.
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        unlinkat(parent, name.c_str(), 0);
        return;
    }
    DIR* dir = fdopendir(fd);
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    for (const auto& n : names)
        RemoveAt(dirfd(dir), n);
    closedir(dir);
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// A mirror must not conclude from a file's absence when the scan stopped early: it would
// remove every entry the scan did not reach.
TEST(CliRelease, SyncRemovesNothingAfterAnIncompleteScan) {
    TempDir before, after, work;
    MakeTree(before, {{"a.dat", "a"}, {"gone.dat", "g"}});
    MakeTree(after, {{"a.dat", "a"}});
    MakeDeepChain(after.Path());
    const std::string proj = work / "proj";
    ASSERT_EQ(Cli({"new", before.Path(), proj, "--quiet"}).Status, 0);

    // The unreachable folder is expected to appear as "left_out"; its name is kept to match sync's
    // failed file later.
    const json plan = Parse(Cli({"plan", proj, after.Path(), "--json"}));
    std::string unlisted;
    for (const auto& file : plan.at("files"))
        if (file.at("state") == "left_out")
            unlisted = file.at("name");
    // If nothing is left out, the scan reached the deep file, so the test has nothing to prove. It
    // removes the chain and skips.
    if (unlisted.empty()) {
        const int fd = open(after.Path().c_str(), O_RDONLY | O_DIRECTORY);
        RemoveAt(fd, std::string(200, 'd'));
        close(fd);
        GTEST_SKIP() << "the scan lists folders past PATH_MAX here";
    }
    // gone.dat is absent from the input, yet an incomplete scan must not lead the plan to remove
    // it.
    EXPECT_EQ(plan.at("totals").at("removed"), 0);

    const auto r = Cli({"sync", proj, after.Path(), "--json"});
    // Exit status 1 with the unreachable path as the only failed file, while gone.dat keeps both
    // its entry and its archive.
    EXPECT_EQ(r.Status, 1);
    const json sync = json::parse(r.Out);
    EXPECT_EQ(sync.at("removed"), 0);
    ASSERT_EQ(sync.at("failed_files").size(), 1u);
    EXPECT_EQ(sync.at("failed_files")[0].at("name"), unlisted);
    EXPECT_NE(Cli({"list", proj}).Out.find("gone.dat\t"), std::string::npos);
    EXPECT_TRUE(fs::exists(proj + "/gone.dat.lzma"));

    // The deep chain is removed through descriptors, the same way it was built.
    const int fd = open(after.Path().c_str(), O_RDONLY | O_DIRECTORY);
    RemoveAt(fd, std::string(200, 'd'));
    close(fd);
}

} // namespace
} // namespace korvane::cli::test
