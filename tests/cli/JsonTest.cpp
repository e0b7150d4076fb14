// --json documents parsed back, names that are not UTF-8, --exclude-from.
#include "CliTestUtil.h"

#include "cli/JsonOutput.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace korvane::cli::test {
namespace {

using nlohmann::json;

// Decodes Base64 using the standard alphabet. Each character adds six bits to group, and once
// eight or more bits are pending, the top eight become a byte; decoding stops at the first '='
// because padding carries no data. Traced for "Zg==": 'Z' is 25 and 'g' is 32, giving group
// 25<<6|32 = 1632 with 12 bits. Four bits stay pending, and (1632>>4)&0xFF = 102, the byte 'f'.
std::string FromBase64(const std::string& text) {
    static const std::string digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t group = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        group = (group << 6) | static_cast<uint32_t>(digits.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

// Every name, valid UTF-8 or not, must come out as JSON that a strict parser accepts. Valid names
// stay readable under "name"; any other name is carried under "name_base64" and must decode back
// to the same bytes. The empty name counts as valid.
TEST(CliJson, NameEncoding) {
    struct Case {
        std::string Bytes;
        bool Valid;
    };
    const std::vector<Case> cases = {
        {"plain.dat", true},        {"caf\xC3\xA9.dat", true}, {"caf\xE9.dat", false},
        {"\xC0\xAF", false},        {"\xED\xA0\x80", false},   {"\xF4\x90\x80\x80", false},
        {"\xF0\x9F\x98\x80", true}, {"end\xE2\x82", false},    {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bytes);
        EXPECT_EQ(IsValidUtf8(c.Bytes), c.Valid);
        TJson object = TJson::object();
        PutName(object, "name", c.Bytes);
        std::ostringstream out;
        PrintJson(out, object);
        const json back = json::parse(out.str()); // strict parser: valid UTF-8 only
        EXPECT_EQ(back.contains("name_base64"), !c.Valid);
        if (c.Valid) {
            EXPECT_EQ(back.at("name"), c.Bytes);
        } else {
            EXPECT_EQ(FromBase64(back.at("name_base64")), c.Bytes);
        }
    }
    // Padding: one input byte gives two digits and two '=', two bytes give three digits and one
    // '=', and three bytes give four digits with no padding. The last line shows that a single
    // byte above 0x7F is encoded like any other byte.
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foo"), "Zm9v");
    EXPECT_EQ(Base64("\xE9"), "6Q==");
}

// Builds with the utf-8 code page so the index holds the file system's bytes. Then checks that
// list and verify report every name without loss in their JSON documents, including one name that
// is not valid UTF-8.
TEST(CliJson, ListAndVerifyWithNamesThatAreNotUtf8) {
    TempDir in, proj;
    const std::string latin1 = "caf\xE9.dat";
    MakeTree(in, {{latin1, SampleBytes(5000, 1)}, {"sub\\b.dat", "bb"}, {"empty", ""}});
    // utf-8 keeps the file system's bytes, valid text or not.
    ASSERT_EQ(Cli({"new", in.Path(), proj.Path(), "--quiet", "--codepage", "utf-8"}).Status, 0);

    const auto listed = Cli({"list", proj.Path(), "--json", "--codepage", "utf-8"});
    ASSERT_EQ(listed.Status, 0) << listed.Err;
    EXPECT_EQ(listed.Err, "");
    const json list = json::parse(listed.Out);
    EXPECT_EQ(list.at("version"), 1);
    EXPECT_EQ(list.at("command"), "list");
    ASSERT_EQ(list.at("entries").size(), 3u);
    bool sawLatin1 = false;
    for (const auto& entry : list.at("entries")) {
        // Depending on whether its bytes are valid UTF-8, each entry spells its name and archive
        // either as text or as Base64, so both forms are decoded before comparing.
        const std::string name = entry.contains("name_base64")
                                     ? FromBase64(entry.at("name_base64"))
                                     : entry.at("name").get<std::string>();
        const std::string archive = entry.contains("archive_base64")
                                        ? FromBase64(entry.at("archive_base64"))
                                        : entry.at("archive").get<std::string>();
        EXPECT_EQ(archive, name + ".lzma");
        // archive_size must equal the archive's real size on disk, found by joining the project
        // folder with the decoded archive name.
        EXPECT_EQ(entry.at("archive_size"), fs::file_size(proj / archive));
        if (name == latin1) {
            sawLatin1 = true;
            EXPECT_EQ(entry.at("size"), 5000);
            // crc32 is written as an eight-character string.
            EXPECT_EQ(entry.at("crc32").get<std::string>().size(), 8u);
        }
        if (name == "empty") {
            EXPECT_TRUE(entry.at("ratio_percent").is_null()); // no ratio for an empty file
        }
    }
    EXPECT_TRUE(sawLatin1);

    // A damaged archive and a file the list lacks.
    WriteFile(proj / "sub\\b.dat.lzma", "broken");
    WriteFile(in / "extra.dat", "x");
    const auto verified =
        Cli({"verify", proj.Path(), "--input", in.Path(), "--json", "--codepage", "utf-8"});
    EXPECT_EQ(verified.Status, 1);
    const json verify = json::parse(verified.Out);
    EXPECT_EQ(verify.at("version"), 1);
    EXPECT_EQ(verify.at("ok"), false);
    // checked equals the three list entries; the extra input file is reported separately under
    // not_in_list.
    EXPECT_EQ(verify.at("checked"), 3);
    ASSERT_FALSE(verify.at("problems").empty());
    for (const auto& p : verify.at("problems"))
        EXPECT_EQ(p.at("name"), "sub\\b.dat");
    ASSERT_EQ(verify.at("not_in_list").size(), 1u);
    EXPECT_EQ(verify.at("not_in_list")[0].at("name"), "extra.dat");

    fs::remove(in / "extra.dat");
    // Rebuilding with --force after removing the extra file replaces the damaged archive, so the
    // next verify passes.
    ASSERT_EQ(
        Cli({"new", in.Path(), proj.Path(), "--quiet", "--force", "--codepage", "utf-8"}).Status,
        0);
    const json clean =
        json::parse(Cli({"verify", proj.Path(), "--json", "--codepage", "utf-8"}).Out);
    EXPECT_EQ(clean.at("ok"), true);
    // Without --input, the input field is present but null rather than absent.
    EXPECT_EQ(clean.at("input"), nullptr);
}

// Deletes one archive after the build. list must still exit with 0, marking that entry missing and
// nulling its archive size and ratio, while the kept entry gets a positive ratio.
TEST(CliJson, ListSaysMissingForAnArchiveNotOnDisk) {
    TempDir in, proj;
    MakeTree(in, {{"sub\\app.exe", SampleBytes(7000, 3)}, {"kept.dat", SampleBytes(900, 4)}});
    ASSERT_EQ(Cli({"new", in.Path(), proj.Path(), "--quiet"}).Status, 0);
    fs::remove(proj / "sub\\app.exe.lzma");

    const auto listed = Cli({"list", proj.Path(), "--json"});
    ASSERT_EQ(listed.Status, 0) << listed.Err;
    const json entries = json::parse(listed.Out).at("entries");
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        const bool gone = entry.at("name") == "sub\\app.exe";
        EXPECT_EQ(entry.at("missing"), gone);
        EXPECT_EQ(entry.at("archive_size").is_null(), gone);
        EXPECT_EQ(entry.at("ratio_percent").is_null(), gone);
        if (!gone) {
            EXPECT_GT(entry.at("ratio_percent").get<double>(), 0.0);
        }
    }
    const auto text = Cli({"list", proj.Path()});
    // 7000 bytes are shown as 6.84 KB, since 7000 / 1024 = 6.836 rounded to two decimals. In the
    // text form the third column reads missing.
    EXPECT_NE(text.Out.find("sub\\app.exe\t6.84 KB\tmissing\n"), std::string::npos) << text.Out;
}

// Two failures in one build. proj/sub is a plain file, so no archive can be written under it.
// A.dat and a.dat collide once letter case is ignored, so one of them fails. ok.dat and the other
// spelling give built 2.
TEST(CliJson, BuildSummaryNamesEveryFailedFile) {
    TempDir in, proj;
    MakeTree(in, {{"ok.dat", "fine"}, {"sub\\x.dat", "blocked"}, {"A.dat", "1"}, {"a.dat", "2"}});
    WriteFile(proj / "sub", "not a folder"); // the archive of sub\x.dat cannot be written
    const auto r = Cli({"new", in.Path(), proj.Path(), "--json", "--quiet"});
    EXPECT_EQ(r.Status, 1);
    const json summary = json::parse(r.Out);
    EXPECT_EQ(summary.at("version"), 1);
    EXPECT_EQ(summary.at("command"), "new");
    EXPECT_EQ(summary.at("built"), 2);
    EXPECT_EQ(summary.at("unchanged"), 0);
    EXPECT_EQ(summary.at("failed"), 2);
    // The summary of new has no removed field.
    EXPECT_FALSE(summary.contains("removed"));
    std::set<std::string> failed;
    for (const auto& f : summary.at("failed_files")) {
        failed.insert(f.at("name").get<std::string>());
        EXPECT_FALSE(f.at("reason").get<std::string>().empty());
    }
    // One of A.dat and a.dat (whichever the scan met second), and the unwritable one.
    EXPECT_EQ(failed.count("sub\\x.dat"), 1u);
    EXPECT_EQ(failed.count("A.dat") + failed.count("a.dat"), 1u);
}

// delete names the entries it removed as the list spells them, each once, in list order.
TEST(CliJson, DeleteSummary) {
    TempDir in, proj;
    const std::string latin1 = "caf\xE9.dat";
    MakeTree(in, {{latin1, "x"}, {"Sub\\B.dat", "bb"}, {"keep.dat", "k"}});
    ASSERT_EQ(Cli({"new", in.Path(), proj.Path(), "--quiet", "--codepage", "utf-8"}).Status, 0);
    const json listed =
        json::parse(Cli({"list", proj.Path(), "--json", "--codepage", "utf-8"}).Out);
    // Copies only the name and name_base64 fields of each entry other than keep.dat; this is the
    // shape delete's summary uses for its names list.
    std::vector<json> expected; // the deleted entries' names, in list order
    for (const auto& entry : listed.at("entries"))
        if (entry.at("name") != "keep.dat") {
            json name = json::object();
            for (const char* field : {"name", "name_base64"})
                if (entry.contains(field))
                    name[field] = entry.at(field);
            expected.push_back(name);
        }

    // --force: the index holds a name that is not UTF-8, written as read.
    const auto r = Cli({"delete", proj.Path(), "sub/b.dat", latin1, "SUB\\b.DAT", "--json",
                        "--quiet", "--codepage", "utf-8", "--force"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    const json summary = json::parse(r.Out);
    EXPECT_EQ(summary.at("version"), 1);
    EXPECT_EQ(summary.at("command"), "delete");
    EXPECT_EQ(summary.at("project"), proj.Path());
    EXPECT_EQ(summary.at("deleted"), 2);
    EXPECT_EQ(summary.at("names"), json(expected));
    // Only keep.dat remains: it is the first tab-separated field, and the text list has exactly
    // one line.
    const std::string left = Cli({"list", proj.Path(), "--codepage", "utf-8"}).Out;
    EXPECT_EQ(left.substr(0, left.find('\t')), "keep.dat");
    EXPECT_EQ(std::count(left.begin(), left.end(), '\n'), 1);
}

TEST(CliJson, ExcludeFrom) {
    TempDir in, proj, lists;
    MakeTree(in, {{"keep.dat", "k"},
                  {"a.pdb", "p"},
                  {"cache\\x", "c"},
                  {"# not a comment", "h"},
                  {"t.tmp", "t"}});
    // Lines starting with '#' are comments, blank and whitespace-only lines are skipped, and
    // surrounding blanks are trimmed. So "  cache  " leaves out the cache folder, while "#*.dat"
    // leaves out nothing.
    WriteFile(lists / "ignore", "# debug files\r\n*.pdb\r\n\r\n   \n  cache  \n#*.dat\n");
    // No trailing newline and upper case: *.TMP still leaves out t.tmp, and the patterns from two
    // --exclude-from files combine.
    WriteFile(lists / "more", "*.TMP");
    const auto r = Cli({"new", in.Path(), proj.Path(), "--exclude-from", lists / "ignore",
                        "--exclude-from", lists / "more", "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(json::parse(r.Out).at("built"), 2);
    std::set<std::string> names;
    const json listed = json::parse(Cli({"list", proj.Path(), "--json"}).Out);
    for (const auto& e : listed.at("entries"))
        names.insert(e.at("name").get<std::string>());
    // A file whose name starts with '#' is still built, because only lines in an exclusion file
    // are comments. Of the five files, it and keep.dat make up built 2.
    EXPECT_EQ(names, (std::set<std::string>{"keep.dat", "# not a comment"}));

    // plan takes the same file and shows what it leaves out.
    const json plan = json::parse(Cli({"plan", proj.Path(), in.Path(), "--exclude-from",
                                       lists / "ignore", "-x", "*.tmp", "--json"})
                                      .Out);
    // plan gives each left-out file the pattern that matched. The folder is listed as "cache\"
    // with the trimmed pattern "cache", and t.tmp shows the -x pattern given on this command line.
    std::map<std::string, std::string> leftOut;
    for (const auto& f : plan.at("files"))
        if (f.at("state") == "left_out")
            leftOut[f.at("name")] = f.at("reason");
    EXPECT_EQ(leftOut, (std::map<std::string, std::string>{
                           {"a.pdb", "matches the exclusion pattern *.pdb"},
                           {"cache\\", "matches the exclusion pattern cache"},
                           {"t.tmp", "matches the exclusion pattern *.tmp"}}));
    // Both kept files are already in the project, so plan counts them as unchanged.
    EXPECT_EQ(plan.at("totals").at("unchanged"), 2);

    // An --exclude-from file that cannot be opened is a usage error with status 2, and the message
    // carries the operating system's reason.
    const auto missing = Cli({"add", proj.Path(), in.Path(), "--exclude-from", lists / "none"});
    EXPECT_EQ(missing.Status, 2);
    EXPECT_EQ(missing.Err, "korvane-cli: Cannot open file \"" + (lists / "none") +
                               "\". No such file or directory\n");
}

// With --json, a failing command still writes its single diagnostic line to stderr and leaves
// stdout empty, for the list, diff, plan and prune commands alike.
TEST(CliJson, ErrorsStayOnStandardError) {
    TempDir nowhere;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", nowhere / "x", "--json"},
          {"diff", nowhere.Path(), nowhere.Path(), "--json"},
          {"plan", nowhere.Path(), nowhere.Path(), "--json"},
          {"prune", nowhere / "x", "--json"}}) {
        const auto r = Cli(args);
        EXPECT_EQ(r.Status, 2) << args[0];
        EXPECT_EQ(r.Out, "") << args[0];
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    }
}

} // namespace
} // namespace korvane::cli::test
