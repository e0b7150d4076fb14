/*
 * Tests the delete command end to end on small projects made by new. Entry names match whatever
 * their case and may be given twice, and folders a delete empties are removed. An unknown name
 * fails the whole command with the index unchanged. Names or project paths spelt with '..' never
 * lead the delete to files outside the project.
 */
#include "CliTestUtil.h"

#include "model/DeleteEntries.h"

namespace korvane::cli::test {
namespace {

// These are four one-byte files: one at the top, one two levels deep, and two sharing a folder, so
// a delete can empty a folder chain or only part of a folder.
const Tree Files = {
    {"top.dat", "t"},
    {"sub\\deep\\f.dat", "f"},
    {"two\\x.dat", "x"},
    {"two\\y.dat", "y"},
};

struct DeleteCase {
    const char* Name;
    std::vector<std::string> Names;
    int Status;
    std::vector<std::string> Gone; // paths below the project that must be gone
    std::vector<std::string> Kept; // and those that must stay
    std::vector<std::string> Left; // captions listed afterwards
};

TEST(CliDelete, Cases) {
    const std::vector<DeleteCase> cases = {
        {"only entry of a sub-folder, other case",
         {"SUB\\Deep\\F.DAT"},
         0,
         {"sub"},
         {"top.dat.lzma", "two\\x.dat.lzma"},
         {"top.dat", "two\\x.dat", "two\\y.dat"}},
        {"one of two in a folder",
         {"two\\x.dat"},
         0,
         {"two\\x.dat.lzma"},
         {"two\\y.dat.lzma"},
         {"sub\\deep\\f.dat", "top.dat", "two\\y.dat"}},
        {"both of a folder, one named twice",
         {"two\\x.dat", "TWO\\Y.dat", "two\\x.dat"},
         0,
         {"two"},
         {"sub\\deep\\f.dat.lzma"},
         {"sub\\deep\\f.dat", "top.dat"}},
        {"everything",
         {"top.dat", "sub\\deep\\f.dat", "two\\x.dat", "two\\y.dat"},
         0,
         {"top.dat.lzma", "sub", "two"},
         {"patchlist.xml"},
         {}},
        {"an unknown name changes nothing",
         {"top.dat", "nope.dat"},
         2,
         {},
         {"top.dat.lzma", "sub\\deep\\f.dat.lzma"},
         {"sub\\deep\\f.dat", "top.dat", "two\\x.dat", "two\\y.dat"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir in, proj;
        MakeTree(in, Files);
        // Each archive is the caption plus ".lzma", which is what the Gone and Kept paths name.
        ASSERT_EQ(Cli({"new", in.Path(), proj.Path()}).Status, 0);
        const std::string listBefore = ReadFile(proj / "patchlist.xml");

        std::vector<std::string> args = {"delete", proj.Path()};
        args.insert(args.end(), c.Names.begin(), c.Names.end());
        const auto r = Cli(args);
        EXPECT_EQ(r.Status, c.Status);
        // Status 2 is the unknown-name case. The message names the unknown entry, and the index
        // stays byte for byte the same even though top.dat was named before it.
        if (c.Status == 2) {
            EXPECT_EQ(r.Err, "korvane-cli: no entry named \"nope.dat\"\n");
            EXPECT_EQ(ReadFile(proj / "patchlist.xml"), listBefore);
        } else {
            EXPECT_EQ(r.Err, "");
        }
        for (const auto& p : c.Gone)
            EXPECT_FALSE(fs::exists(proj / p)) << p;
        for (const auto& p : c.Kept)
            EXPECT_TRUE(fs::exists(proj / p)) << p;
        // Even deleting every entry keeps the project folder.
        EXPECT_TRUE(fs::is_directory(proj.Path()));

        std::vector<std::string> left;
        std::istringstream lines(Cli({"list", proj.Path()}).Out);
        // Each list line is a caption, a tab and more; only the caption is kept, in the order list
        // prints them.
        for (std::string line; std::getline(lines, line);)
            left.push_back(line.substr(0, line.find('\t')));
        EXPECT_EQ(left, c.Left);
    }
}

TEST(CliDelete, NamesLeadingOutsideTouchNothingOutside) {
    TempDir root;
    const std::string proj = root / "proj/";
    // These two archives outside the project are where the listed names lead when joined to the
    // project path.
    WriteFile(root / "outside.dat.lzma", "keep me");
    WriteFile(root / "up\\deeper.dat.lzma", "keep me too");
    // The hand-written index has two entries that climb out of the project with '..'.
    WriteFile(proj + "patchlist.xml",
              "\r\n<list>"
              "\r\n\t<archive filename=\"..\\outside.dat\" checksum=\"00000000\" "
              "original=\"00000000\" size=\"1\"/>"
              "\r\n\t<archive filename=\"sub\\..\\..\\up\\deeper.dat\" checksum=\"00000000\" "
              "original=\"00000000\" size=\"1\"/>"
              "\r\n</list>");
    // The first name differs in case from its entry and is still found.
    const auto r = Cli({"delete", proj, "..\\OUTSIDE.dat", "sub\\..\\..\\up\\deeper.dat"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadFile(root / "outside.dat.lzma"), "keep me");
    EXPECT_EQ(ReadFile(root / "up\\deeper.dat.lzma"), "keep me too");
    // Both entries leave the index, which is written back as an empty list, while the files
    // outside keep their bytes.
    EXPECT_EQ(ReadFile(proj + "patchlist.xml"), "\r\n<list/>");
}

TEST(CliDelete, WalkStopsAtTheProjectFolderHoweverItIsSpelt) {
    TempDir root;
    WriteFile(root / "proj\\sub\\f.dat.lzma", "f");
    TFileItem original;
    original.FileName = "sub\\f.dat";
    TPatchItem item(original);
    item.FileName = "sub\\f.dat.lzma";
    fs::create_directory(root / "x"); // the path is taken literally: it must lead somewhere
    // The project path is spelt with '..', a doubled slash and './', and the walk that removes
    // emptied folders must still recognise it as the project and stop there.
    DeleteArchive(root / "x/../proj//./", item);
    // sub, emptied by the delete, is removed, while proj stays.
    EXPECT_FALSE(fs::exists(root / "proj\\sub"));
    EXPECT_TRUE(fs::is_directory(root / "proj"));
}

} // namespace
} // namespace korvane::cli::test
