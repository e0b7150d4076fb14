/*
 * Tests how patchlist.xml is written and read: each archive's name, its checksum, the original's
 * checksum and the original's size. The fixture owns a temporary folder. Save builds a map from
 * Entry values and returns the bytes SavePatchList wrote, and Load runs LoadPatchList into a fresh
 * map. The tests pin the exact bytes and entry order, the round trip of arbitrary name bytes, the
 * XML and number forms the reader accepts or refuses with which message, and that a failed save
 * leaves the previous file alone and no other file behind.
 */
#include "model/PatchList.h"
#include "model/Exception.h"
#include "model/FileUtils.h"

#include "common/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace korvane;

namespace {

// Field by field: name is the original file name, checksum belongs to the archive, original is the
// original file's checksum, and size is the original's size. Save always names the archive name
// plus .lzma.
struct Entry {
    std::string name;
    uint32_t checksum = 0; // archive
    uint32_t original = 0;
    int64_t size = 0;
};

class PatchListTest : public ::testing::Test {
protected:
    std::string ListFile() const { return folder + "patchlist.xml"; }

    void Write(const std::string& bytes, const std::string& name = "patchlist.xml") const {
        test::WriteFile(folder + name, bytes);
    }
    std::string Read() const { return test::ReadFile(ListFile()); }

    // The size attribute comes from the original's Size, and the item's own Size stays at its
    // default. Items are keyed by the original name, as Load keys them.
    std::string Save(const std::vector<Entry>& entries) const {
        auto map = NewItemMap<TPatchItem>();
        for (const auto& e : entries) {
            TFileItem file;
            file.FileName = e.name;
            file.Checksum = e.original;
            file.Size = e.size;
            auto item = std::make_unique<TPatchItem>(file);
            item->FileName = e.name + ".lzma";
            item->Checksum = e.checksum;
            map->Put(e.name, item.release());
        }
        SavePatchList(folder, *map, TCodePage("utf-8"));
        return Read();
    }

    // Returns the owning handle, so the items are freed when the caller drops it.
    ItemMapPtr<TPatchItem> Load() const {
        auto map = NewItemMap<TPatchItem>();
        LoadPatchList(folder, *map, TCodePage("utf-8"));
        return map;
    }

    // Lists every name in the folder except . and .., which shows whether a failed save left a
    // temporary file behind.
    std::vector<std::string> FolderContent() const {
        std::vector<std::string> names;
        DIR* dir = opendir(folder.c_str());
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(dir);
        return names;
    }

    // Members are initialized in declaration order, so temp must come before folder, which copies
    // its path.
    test::TempDir temp;
    const std::string folder = temp.Path();
};

std::string Archive(const std::string& attributes) {
    return "<archive " + attributes + "/>";
}

// A complete, valid attribute set for an entry named a.
const std::string Good = R"(filename="a" checksum="1" original="2" size="3")";

} // namespace

// The output has a fixed layout: CRLF before <list> and before each entry, a tab indent, checksums
// as eight upper-case hex digits, and sizes in decimal including -1 and INT64_MAX. Entries follow
// PatchListLess whatever the insertion order, so a.dat comes before B.dat and b.dat before
// Sub\a.dat. An empty map writes <list/>.
TEST_F(PatchListTest, WritesExactBytes) {
    struct Case {
        std::vector<Entry> entries;
        std::string bytes;
    };
    const Case cases[] = {
        {{}, "\r\n<list/>"},
        {{{"sub\\f.dat", 0x1234ABCD, 0xFF, 1536}},
         "\r\n<list>\r\n\t<archive filename=\"sub\\f.dat\" checksum=\"1234ABCD\" "
         "original=\"000000FF\" size=\"1536\"/>\r\n</list>"},
        {{{"Sub\\a.dat", 0, 0x89ABCDEF, -1}, {"b.dat", 0xFFFFFFFF, 1, 0}},
         "\r\n<list>"
         "\r\n\t<archive filename=\"b.dat\" checksum=\"FFFFFFFF\" original=\"00000001\" "
         "size=\"0\"/>"
         "\r\n\t<archive filename=\"Sub\\a.dat\" checksum=\"00000000\" original=\"89ABCDEF\" "
         "size=\"-1\"/>\r\n</list>"},
        {{{"B.dat", 2, 2, 9223372036854775807}, {"a.dat", 1, 1, 1}},
         "\r\n<list>"
         "\r\n\t<archive filename=\"a.dat\" checksum=\"00000001\" original=\"00000001\" "
         "size=\"1\"/>"
         "\r\n\t<archive filename=\"B.dat\" checksum=\"00000002\" original=\"00000002\" "
         "size=\"9223372036854775807\"/>\r\n</list>"},
        // Four escapes; apostrophes, other controls and bytes above 0x7F stay as they are.
        // TAB, LF and CR become references, which a reader keeps (raw, they would be blanks).
        {{{"a&b\"<>'\x01\xE9\t\n\r.dat", 0, 0, 0}},
         "\r\n<list>\r\n\t<archive filename=\"a&amp;b&quot;&lt;&gt;'\x01\xE9&#9;&#10;&#13;.dat\" "
         "checksum=\"00000000\" original=\"00000000\" size=\"0\"/>\r\n</list>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Save(c.entries), c.bytes);
}

// PatchListLess ignores case first and compares bytes only to break ties. The upper-case spelling
// of an otherwise equal name therefore sorts first, and reversing the input changes nothing.
TEST_F(PatchListTest, SameProjectSameBytes) {
    // Names the case-ignoring collation finds equal, kept apart by the map: ordered by bytes.
    std::vector<Entry> entries = {{"\xC3\xA9t\xC3\xA9.dat"},
                                  {"\xC3\x89T\xC3\x89.dat"},
                                  {"\xFF.bin"},
                                  {"\xFE.bin"},
                                  {"z"},
                                  {"Y"}};
    const std::string first = Save(entries);
    std::reverse(entries.begin(), entries.end());
    EXPECT_EQ(Save(entries), first);
    EXPECT_LT(first.find("\xC3\x89T"), first.find("\xC3\xA9t"));
    EXPECT_LT(first.find("\xFE.bin"), first.find("\xFF.bin"));
    EXPECT_LT(first.find("\"Y\""), first.find("\"z\""));
    EXPECT_TRUE(PatchListLess("\xC3\x89T\xC3\x89.dat", "\xC3\xA9t\xC3\xA9.dat"));
    EXPECT_FALSE(PatchListLess("\xC3\xA9t\xC3\xA9.dat", "\xC3\x89T\xC3\x89.dat"));
    EXPECT_FALSE(PatchListLess("a", "a"));
    EXPECT_TRUE(PatchListLess("a.dat", "B.dat"));
}

// Name bytes, checksums and sizes must survive Save followed by Load, including non-UTF-8 bytes,
// XML specials, controls, ]]> and an empty name. Only a&b.dat has an archive on disk, so it alone
// measures 1234 and every other entry -1.
TEST_F(PatchListTest, RoundTripKeepsEveryByte) {
    const std::vector<Entry> entries = {
        {"a&b.dat", 0x89ABCDEF, 0, 1},
        {"sub\\deep\\\xFF\xFE not utf-8", 1, 0xFFFFFFFF, std::numeric_limits<int64_t>::max()},
        {"\xC3\xA9t\xC3\xA9 '\"<>]]>", 2, 3, std::numeric_limits<int64_t>::min()},
        {"ctl\x01\x1F\t\n\r\x7F", 4, 5, -1},
        {"\xED\x9B\xBF", 6, 7, 8}, // the UTF-8 of the characters the reader uses for bytes
        {"", 9, 10, 11},
    };
    Save(entries);
    // The nested entry's folder exists but holds no archive, so that entry still measures -1.
    ForceDirectories(folder + "sub/deep/");
    Write(std::string(1234, 'x'), "a&b.dat.lzma");
    const auto map = Load();
    ASSERT_EQ(map->Count(), static_cast<int>(entries.size()));
    for (const auto& e : entries) {
        const TPatchItem* item = map->Get(e.name);
        ASSERT_NE(item, nullptr) << e.name;
        EXPECT_EQ(item->Original().FileName, e.name);
        EXPECT_EQ(item->FileName, e.name + ".lzma");
        EXPECT_EQ(item->Checksum, e.checksum);
        EXPECT_EQ(item->Original().Checksum, e.original);
        EXPECT_EQ(item->Original().Size, e.size);
        EXPECT_EQ(item->Size, e.name == "a&b.dat" ? 1234 : -1) << e.name;
    }
}

// Only the first top-level list element, in exact case, is read, and only its direct archive
// children. Attribute order, either quote, extra attributes, references, a prolog, comments and
// processing instructions are all accepted. Checksums are hex, allowed leading zeros beyond eight
// digits. Sizes may have leading blanks, a sign, and a $, x or 0x prefix for hex, so -0X10 gives
// -16.
TEST_F(PatchListTest, ReadsWhatXmlAllows) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"empty list", "<list></list>", {}},
        {"no list", "<root>" + Archive(Good) + "</root>", {}},
        {"other letter case",
         "<List>" + Archive(Good) + "</List><list><Archive " + Good + "/></list>",
         {}},
        {"prolog, comments, instructions, blanks, byte-order mark",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<!-- c --><?pi x?>\n"
         "<list >\n <!-- c -->" +
             Archive(Good) + "<?pi?> text </list >\n<!-- end -->\n",
         {{"a", 1, 2, 3}}},
        {"only the first list, after other top-level elements",
         "<x>" + Archive(Good) + "</x><list>" + Archive(Good) + "</list><list>" +
             Archive(R"(filename="b" checksum="1" original="2" size="3")") + "</list>",
         {{"a", 1, 2, 3}}},
        {"other children and nested elements",
         "<list><file " + Good + "/><group>" +
             Archive(R"(filename="b" checksum="1" original="2" size="3")") + "</group><archive " +
             Good + "><archive filename=\"c\"/>text</archive></list>",
         {{"a", 1, 2, 3}}},
        {"attribute order, quotes and extra attributes",
         "<list><archive size='3' extra=\"x\" original='2' filename='a' "
         "checksum=\"1\"></archive></list>",
         {{"a", 1, 2, 3}}},
        {"references",
         "<list>" +
             Archive(
                 R"(filename="&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#233;&#x4E00;" checksum="&#x66;f" original="0" size="0")") +
             "</list>",
         {{"<>&\"'AB\xC3\xA9\xE4\xB8\x80", 0xFF, 0, 0}}},
        {"number forms",
         "<list>" +
             Archive(
                 R"(filename="a" checksum="0000000089abcdef" original="Ff" size="  -9223372036854775808")") +
             Archive(R"(filename="b" checksum="0" original="0" size="+$7fffffffffffffff")") +
             Archive(R"(filename="c" checksum="0" original="0" size="x10")") +
             Archive(R"(filename="d" checksum="0" original="0" size="-0X10")") +
             Archive(R"(filename="e" checksum="0" original="0" size="007")") + "</list>",
         {{"a", 0x89ABCDEF, 0xFF, std::numeric_limits<int64_t>::min()},
          {"b", 0, 0, std::numeric_limits<int64_t>::max()},
          {"c", 0, 0, 16},
          {"d", 0, 0, -16},
          {"e", 0, 0, 7}}},
        {"no file name",
         "<list><archive checksum=\"1\" original=\"2\" size=\"3\"/></list>",
         {{"", 1, 2, 3}}},
    };
    for (const auto& c : cases) {
        Write(c.text);
        ItemMapPtr<TPatchItem> map;
        ASSERT_NO_THROW(map = Load()) << c.what;
        EXPECT_EQ(map->Count(), static_cast<int>(c.entries.size())) << c.what;
        for (const auto& e : c.entries) {
            const TPatchItem* item = map->Get(e.name);
            ASSERT_NE(item, nullptr) << c.what << ": " << e.name;
            EXPECT_EQ(item->FileName, e.name + ".lzma");
            EXPECT_EQ(item->Checksum, e.checksum) << c.what;
            EXPECT_EQ(item->Original().Checksum, e.original) << c.what;
            EXPECT_EQ(item->Original().Size, e.size) << c.what;
            // There are no archive files in the folder, so every entry measures -1.
            EXPECT_EQ(item->Size, -1) << c.what;
        }
    }
}

// The checksum's text appears in the message behind a $, so it is read as hex with no room for
// sign, blank, prefix or a value over 32 bits. Size text is quoted as given, and anything outside
// int64 or not a whole number fails.
TEST_F(PatchListTest, RefusesNumbersItCannotRead) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(checksum="1FFFFFFFF")", "'$1FFFFFFFF' is not a valid integer value"},
        {R"(checksum="FF ")", "'$FF ' is not a valid integer value"},
        {R"(checksum=" FF")", "'$ FF' is not a valid integer value"},
        {R"(checksum="+1")", "'$+1' is not a valid integer value"},
        {R"(checksum="0x1")", "'$0x1' is not a valid integer value"},
        {R"(checksum="$1")", "'$$1' is not a valid integer value"},
        {R"(checksum="")", "'$' is not a valid integer value"},
        {"", "'$' is not a valid integer value"}, // absent
        {R"(checksum="1" size="12 ")", "'12 ' is not a valid integer value"},
        {R"(checksum="1" size="")", "'' is not a valid integer value"},
        {R"(checksum="1" size="   ")", "'   ' is not a valid integer value"},
        {R"(checksum="1" size="1.5")", "'1.5' is not a valid integer value"},
        {R"(checksum="1" size="9223372036854775808")",
         "'9223372036854775808' is not a valid integer value"},
        {R"(checksum="1" size="-9223372036854775809")",
         "'-9223372036854775809' is not a valid integer value"},
        {R"(checksum="1" size="$")", "'$' is not a valid integer value"},
        {R"(checksum="1" size="0x")", "'0x' is not a valid integer value"},
        {R"(checksum="1" size="--1")", "'--1' is not a valid integer value"},
        {R"(checksum="1" size="12a")", "'12a' is not a valid integer value"},
    };
    for (const auto& [attributes, message] : cases) {
        // "original" is read first, so it is valid; "size" is valid unless the case sets it.
        std::string text = attributes;
        // Adds a valid size when the case lacks one, so that only the checksum is under test.
        if (text.find("size=") == std::string::npos)
            text += " size=\"0\"";
        // One valid entry before the bad one and one after it show where loading stops.
        Write("<list>" + Archive(R"(filename="ok" checksum="0" original="0" size="0")") +
              Archive("filename=\"bad\" original=\"0\" " + text) +
              Archive(R"(filename="after" checksum="0" original="0" size="0")") + "</list>");
        auto map = NewItemMap<TPatchItem>();
        try {
            LoadPatchList(folder, *map, TCodePage("utf-8"));
            ADD_FAILURE() << "accepted " << attributes;
        } catch (const EConvertError& e) {
            // The message names the number, the entry and the file.
            const char* attribute =
                attributes.find("size=") != std::string::npos ? "size" : "checksum";
            EXPECT_EQ(e.what(), message + " for \"" + attribute + "\" of the entry \"bad\" in \"" +
                                    folder + "patchlist.xml\"");
        }
        // Entries before the failing one stay, unmeasured; none after it.
        ASSERT_EQ(map->Count(), 1) << attributes;
        EXPECT_EQ(map->Get("ok")->Size, 0);
    }
}

// Any markup error throws EXmlError and leaves the map empty, so the whole document is checked
// before any entry is added. The last case has a number error first, yet no entry survives. DTD
// entities, internal or external, are refused rather than expanded.
TEST_F(PatchListTest, RefusesMalformedAndHostileMarkup) {
    const std::pair<const char*, std::string> cases[] = {
        {"element left open", "<list>" + Archive(Good)},
        {"end tag that does not match", "<list>" + Archive(Good) + "</lis>"},
        {"< in a value", "<list><archive filename=\"a<b\"/></list>"},
        {"unknown reference", "<list><archive filename=\"&nbsp;\"/></list>"},
        {"bad reference", "<list><archive filename=\"&#xZZ;\"/></list>"},
        {"control character reference", "<list><archive filename=\"&#1;\"/></list>"},
        {"stray text at the top", "<list/>junk"},
        {"binary junk", std::string("\x00\x9C\xFF<\x01\x02", 6)},
        {"entity expansion",
         "<!DOCTYPE list [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><list><archive filename=\"&c;\"/></list>"},
        {"external entity", "<!DOCTYPE list [<!ENTITY e SYSTEM \"/etc/passwd\">]><list><archive "
                            "filename=\"&e;\"/></list>"},
        // A later number error does not hide a markup error: the map stays empty.
        {"number error, then bad markup",
         "<list>" + Archive(Good) + "<archive/>" + Archive(Good) + "</list"},
    };
    for (const auto& [what, text] : cases) {
        Write(text);
        auto map = NewItemMap<TPatchItem>();
        EXPECT_THROW(LoadPatchList(folder, *map, TCodePage("utf-8")), EXmlError) << what;
        EXPECT_EQ(map->Count(), 0) << what;
    }
}

// The later entry replaces the object while the key keeps the first spelling, so the key and
// Original().FileName differ.
TEST_F(PatchListTest, LaterDuplicateWinsUnderTheFirstSpelling) {
    Write("<list>" + Archive(R"(filename="Data\A.dat" checksum="1" original="1" size="1")") +
          Archive(R"(filename="data\a.DAT" checksum="2" original="2" size="2")") + "</list>");
    auto map = Load();
    ASSERT_EQ(map->Count(), 1);
    auto it = map->GetIterator();
    EXPECT_EQ(it->CurrentKey(), "Data\\A.dat");
    EXPECT_EQ(it->CurrentObject()->Checksum, 2u);
    EXPECT_EQ(it->CurrentObject()->Original().FileName, "data\\a.DAT");
    EXPECT_EQ(it->CurrentObject()->Original().Size, 2);
}

// 100000 levels inside an archive are skipped and the entry still loads. An unclosed nesting of
// 140000 levels under list fails with a nested too deeply message.
TEST_F(PatchListTest, DeepNestingInsideAnArchiveIsIgnored) {
    const int depth = 100000;
    std::string text = "<list><archive " + Good + ">";
    for (int i = 0; i < depth; ++i)
        text += "<n>";
    for (int i = 0; i < depth; ++i)
        text += "</n>";
    Write(text + "</archive></list>");
    EXPECT_EQ(Load()->Count(), 1);

    std::string deeper;
    for (int i = 0; i < 140000; ++i)
        deeper += "<n>";
    Write("<list>" + deeper);
    try {
        Load();
        ADD_FAILURE() << "accepted";
    } catch (const EXmlError& e) {
        EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
    }
}

// The six characters of <list> put the unclosed token's start at column 7, and the file path
// follows the parser's position.
TEST_F(PatchListTest, MalformedNamesTheFile) {
    Write("<list><ar");
    try {
        Load();
        ADD_FAILURE() << "accepted";
    } catch (const EXmlError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Invalid XML: unclosed token (line 1, column 7) in \"" + ListFile() + "\"");
    }
}

// A missing file, or a folder in its place, loads as an empty map without throwing.
TEST_F(PatchListTest, MissingFileOrFolderGivesNothing) {
    EXPECT_EQ(Load()->Count(), 0);
    ASSERT_TRUE(ForceDirectories(ListFile()));
    EXPECT_EQ(Load()->Count(), 0);
}

// Sizes come from the file system: -1 for a missing path, a folder, or a path through a file.
TEST_F(PatchListTest, FileSizeFromTheDirectory) {
    Write(std::string(5000, 'x'), "f.lzma");
    EXPECT_EQ(GetFileSize64(folder + "f.lzma"), 5000);
    EXPECT_EQ(GetFileSize64(folder + "missing.lzma"), -1);
    EXPECT_EQ(GetFileSize64(folder), -1);
    EXPECT_EQ(GetFileSize64(folder + "f.lzma/x"), -1);
}

TEST_F(PatchListTest, FailedSaveKeepsTheOldFile) {
    const std::string old = Save({{"old.dat", 1, 2, 3}});
    // A mode other than the usual one, so the successful save below shows that it carries over.
    chmod(ListFile().c_str(), 0640);
    std::vector<Entry> many(2000, Entry{});
    for (size_t i = 0; i < many.size(); ++i)
        many[i].name = "new" + std::to_string(i);

    // Disk full, as far as this process is concerned.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // 2000 entries need far more than 4096 bytes, while the old file is much smaller, so the save
    // fails partway.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    try {
        Save(many);
        ADD_FAILURE() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.what(), "Cannot write to \"" + ListFile() + "\". File too large");
    }
    // Restores the limit before checking, so the reads and the later saves run unlimited.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(Read(), old);
    EXPECT_EQ(FolderContent(), std::vector<std::string>{"patchlist.xml"});

    Save(many); // a replaced file keeps its permissions
    struct stat st {};
    stat(ListFile().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // With a folder in place of the file, creating the file fails with EFCreateError, and again
    // nothing else is left in the folder.
    ASSERT_EQ(std::remove(ListFile().c_str()), 0);
    ForceDirectories(ListFile() + "/");
    try {
        Save(many);
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.what(), "Cannot create file \"" + ListFile() + "\". Is a directory");
    }
    EXPECT_EQ(FolderContent(), std::vector<std::string>{"patchlist.xml"});

    // SavePatchList does not create a missing target folder; it fails with the system's reason.
    const std::string gone = folder + "gone/";
    auto map = NewItemMap<TPatchItem>();
    try {
        SavePatchList(gone, *map, TCodePage("utf-8"));
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.what(),
                  "Cannot create file \"" + gone + "patchlist.xml\". No such file or directory");
    }
}
