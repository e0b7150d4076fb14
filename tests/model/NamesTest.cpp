// Entry names, the code page of the index, paths inside a project and the index order.
#include "model/CodePage.h"
#include "model/CodePageLook.h"
#include "model/EntryName.h"
#include "model/Exception.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "model/ProjectPath.h"

#include "common/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace korvane;
namespace fs = std::filesystem;

namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// An empty result means the name is accepted. NameLeavesProject covers empty, absolute and
// drive-prefixed names, forward slashes, empty, dot and dot-dot parts, and a trailing backslash.
// NameNotForWindows covers control and reserved characters, a part ending in dot or space, a
// reserved device name before the first dot, and names longer than MaxEntryNameLength. A lone
// letter before a colon counts as a drive, so a:b leaves the project while ab:c only breaks
// Windows rules.
TEST(EntryName, Rules) {
    const std::string ok;
    // One character over the limit; a name of exactly MaxEntryNameLength passes.
    const std::string tooLong(MaxEntryNameLength + 1, 'a');
    const std::pair<std::string, std::string> cases[] = {
        {"a.dat", ok},
        {"Data\\Maps\\x.map", ok},
        {"\xC3\xA9t\xC3\xA9.dat", ok},
        {"con.txt.bak\\x", NameNotForWindows},
        {"com10", ok},
        {"a..b", ok},
        {".hidden", ok},
        {std::string(MaxEntryNameLength, 'a'), ok},
        // Outside the project, or another spelling of one entry.
        {"", NameLeavesProject},
        {"..\\outside\\x", NameLeavesProject},
        {"a\\..\\..\\x", NameLeavesProject},
        {"a\\\\b", NameLeavesProject},
        {"a\\.\\b", NameLeavesProject},
        {".\\a", NameLeavesProject},
        {"\\abs", NameLeavesProject},
        {"a\\", NameLeavesProject},
        {"a/b", NameLeavesProject},
        {"C:x", NameLeavesProject},
        {"c:\\windows\\x", NameLeavesProject},
        // Not a Windows name.
        {"tab\there", NameNotForWindows},
        {"line\nfeed", NameNotForWindows},
        {"cr\r", NameNotForWindows},
        {"a<b", NameNotForWindows},
        {"a>b", NameNotForWindows},
        {"ab:c", NameNotForWindows},
        {"a:b", NameLeavesProject}, // drive A, relative
        {"a\"b", NameNotForWindows},
        {"a|b", NameNotForWindows},
        {"a?b", NameNotForWindows},
        {"a*b", NameNotForWindows},
        {"dot.", NameNotForWindows},
        {"space ", NameNotForWindows},
        {"dir.\\x", NameNotForWindows},
        {"CON", NameNotForWindows},
        {"prn.txt", NameNotForWindows},
        {"sub\\Aux.tar.gz", NameNotForWindows},
        {"nul .txt", NameNotForWindows},
        {"COM1", NameNotForWindows},
        {"lpt9.log", NameNotForWindows},
        {tooLong, NameNotForWindows},
    };
    for (const auto& [name, reason] : cases)
        EXPECT_EQ(EntryNameProblem(name), reason) << name;
}

// ToIndex gives nullopt where the name has no form in the code page or is not valid UTF-8, and
// Problem is non-empty in exactly those cases. FromIndex turns every converted name back into the
// same UTF-8. With utf-8 the bytes pass through unchecked, in both directions.
TEST(CodePage, ConvertsThroughIconv) {
    struct Case {
        std::string CodePage;
        std::string Name;                 // UTF-8
        std::optional<std::string> Index; // nothing: the code page cannot hold it
    };
    const Case cases[] = {
        {"windows-1252", "\xC3\xA9.dat", "\xE9.dat"},
        {"windows-1252", "\xE2\x82\xAC", "\x80"}, // euro sign
        {"windows-1251", "\xD0\x96.dat", "\xC6.dat"},
        {"windows-1251", "\xC3\xA9", std::nullopt},
        {"windows-1252", "\xD0\x96", std::nullopt},
        {"windows-1252", "bad\xFF", std::nullopt}, // not UTF-8
        {"windows-932", "\xE3\x83\x86", "\x83\x65"},
        {"utf-8", "\xC3\xA9", "\xC3\xA9"},
        {"utf-8", "bad\xFF", "bad\xFF"}, // today's bytes, as they are
    };
    for (const auto& c : cases) {
        TCodePage page(c.CodePage);
        EXPECT_EQ(page.ToIndex(c.Name), c.Index) << c.CodePage << " " << c.Name;
        EXPECT_EQ(page.Problem(c.Name).empty(), c.Index.has_value()) << c.Name;
        if (c.Index) {
            EXPECT_EQ(page.FromIndex(*c.Index), c.Name) << c.CodePage;
        }
    }
    EXPECT_EQ(TCodePage("windows-1252").FromIndex("\x81"), std::nullopt); // unassigned
    // An unknown name fails at construction, and every name that Choices lists must construct.
    EXPECT_THROW(TCodePage("no-such-code-page"), Exception);
    for (const std::string& name : TCodePage::Choices())
        EXPECT_NO_THROW(TCodePage{name}) << name;
}

TEST(PatchListCodePage, WritesAndReadsTheIndexInTheCodePage) {
    TempDir dir;
    WriteFile(dir / "\xC3\xA9.dat.lzma", "12345");
    {
        // The handle frees this map and its item on leaving the block, before the index is read
        // back.
        auto map = NewItemMap<TPatchItem>();
        TFileItem original;
        original.FileName = "\xC3\xA9.dat";
        auto item = std::make_unique<TPatchItem>(original);
        item->FileName = "\xC3\xA9.dat.lzma";
        map->Put("\xC3\xA9.dat", item.release());
        SavePatchList(dir.Path(), *map, TCodePage("windows-1252"));
    }
    const std::string text = ReadFile(dir / "patchlist.xml");
    EXPECT_NE(text.find("filename=\"\xE9.dat\""), std::string::npos) << text;

    // An index written on Windows with E9 opens here and finds its archive.
    auto map = NewItemMap<TPatchItem>();
    LoadPatchList(dir.Path(), *map, TCodePage("windows-1252"));
    const TPatchItem* item = map->Get("\xC3\xA9.dat");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->FileName, "\xC3\xA9.dat.lzma");
    EXPECT_EQ(item->Size, 5);

    // A byte that is no text in the code page keeps its bytes, and writes back the same.
    WriteFile(
        dir / "patchlist.xml",
        "<list><archive filename=\"x\x81\" checksum=\"1\" original=\"2\" size=\"3\"/></list>");
    // FromIndex yields nothing for such a byte, so the key keeps the raw bytes and saving writes
    // them unchanged.
    auto odd = NewItemMap<TPatchItem>();
    LoadPatchList(dir.Path(), *odd, TCodePage("windows-1252"));
    EXPECT_TRUE(odd->Exists("x\x81"));
    SavePatchList(dir.Path(), *odd, TCodePage("windows-1252"));
    EXPECT_NE(ReadFile(dir / "patchlist.xml").find("filename=\"x\x81\""), std::string::npos);
}

// LooksLike is utf-8 when the non-ASCII names are valid UTF-8. Mismatch is set when that disagrees
// with the code page, or when a byte has no character in it. Example shows one offending name,
// with bytes that are not text written as \xNN. Pure ASCII never mismatches, and one ANSI page
// read as another is not flagged. A mix of UTF-8 and non-UTF-8 names counts as ANSI.
TEST(CodePageLook, WhatTheNamesBytesSay) {
    const std::string cafe1252 = "Caf\xE9";      // windows-1252
    const std::string cafeUtf8 = "Caf\xC3\xA9";  // UTF-8
    const std::string zhe1251 = "\xC6.dat";      // Cyrillic Zhe in windows-1251
    const std::string undefined1252 = "a\x81.b"; // no character in windows-1252
    const struct {
        const char* what;
        std::vector<std::string> names;
        const char* codePage;
        bool mismatch;
        const char* looksLike;
        const char* example;
    } cases[] = {
        {"no names", {}, "windows-1252", false, "", ""},
        {"ASCII fits any", {"a.dat", "b\\c.dat"}, "utf-8", false, "", ""},
        {"ASCII fits any", {"a.dat"}, "windows-932", false, "", ""},
        {"ANSI read as ANSI", {"a", cafe1252}, "windows-1252", false, "", ""},
        {"ANSI read as another ANSI", {zhe1251}, "windows-1252", false, "", ""},
        {"UTF-8 read as UTF-8", {cafeUtf8}, "utf-8", false, "utf-8", "Caf\xC3\xA9"},
        {"UTF-8 read as ANSI", {"a", cafeUtf8}, "windows-1252", true, "utf-8", "Caf\xC3\xA9"},
        {"UTF-8 read as DBCS", {cafeUtf8}, "windows-932", true, "utf-8", "Caf\xC3\xA9"},
        {"ANSI read as UTF-8", {cafe1252}, "utf-8", true, "", "Caf\\xE9"},
        {"mixed is ANSI", {cafeUtf8, cafe1252}, "utf-8", true, "", "Caf\\xE9"},
        {"not in the code page", {undefined1252}, "windows-1252", true, "", "a\\x81.b"},
        {"overlong is no UTF-8", {"a\xC0\xAF"}, "utf-8", true, "", "a\\xC0\\xAF"},
    };
    for (const auto& c : cases) {
        const TCodePageLook look = LookOfNames(c.names, c.codePage);
        EXPECT_EQ(look.Mismatch, c.mismatch) << c.what;
        EXPECT_EQ(look.LooksLike, c.looksLike) << c.what;
        // Example is compared only on a mismatch, although the matching UTF-8 case fills it too.
        if (c.mismatch)
            EXPECT_EQ(look.Example, c.example) << c.what;
    }
}

// LookOfIndex reads the names in patchlist.xml without converting them, so one file can be judged
// against any code page. CodePageMismatchText then words the finding with the file path and the
// example.
TEST(CodePageLook, ReadsTheIndexAsItIs) {
    TempDir dir;
    // Missing or malformed: nothing to say, whoever reads the index reports it.
    EXPECT_FALSE(LookOfIndex(dir.Path(), "windows-1252").Mismatch);
    WriteFile(dir / "patchlist.xml", "<list><archive filename=");
    EXPECT_FALSE(LookOfIndex(dir.Path(), "windows-1252").Mismatch);

    // An index a utf-8 run wrote, looked at with windows-1252.
    auto map = NewItemMap<TPatchItem>();
    TFileItem original;
    original.FileName = "Caf\xC3\xA9";
    map->Put(original.FileName, new TPatchItem(original));
    // Written with utf-8, so the name's bytes in the file are UTF-8.
    SavePatchList(dir.Path(), *map, TCodePage("utf-8"));
    const TCodePageLook look = LookOfIndex(dir.Path(), "windows-1252");
    EXPECT_TRUE(look.Mismatch);
    EXPECT_EQ(CodePageMismatchText(look, dir.Path(), "windows-1252"),
              "the names in \"" + dir.Path() +
                  "patchlist.xml\" look written in utf-8, not in windows-1252 (such as "
                  "\"Caf\xC3\xA9\")");
    EXPECT_FALSE(LookOfIndex(dir.Path(), "utf-8").Mismatch);

    // The same entry written by a windows-1252 run.
    SavePatchList(dir.Path(), *map, TCodePage("windows-1252"));
    EXPECT_NE(ReadFile(dir / "patchlist.xml").find("Caf\xE9\""), std::string::npos);
    EXPECT_FALSE(LookOfIndex(dir.Path(), "windows-1252").Mismatch);
    EXPECT_EQ(CodePageMismatchText(LookOfIndex(dir.Path(), "utf-8"), dir.Path(), "utf-8"),
              "the names in \"" + dir.Path() +
                  "patchlist.xml\" are not utf-8: they look written in an ANSI code page (such "
                  "as \"Caf\\xE9\")");
}

// A FIFO would block on open without a writer, and a link to /dev/zero would never reach an end.
// Both must throw EFOpenError before any read. A folder may instead load as nothing, but in every
// case the map stays empty.
TEST(PatchListFile, OnlyARegularFileIsRead) {
    struct Case {
        const char* Name;
        void (*Make)(const std::string& path);
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
        {"folder", [](const std::string& p) { fs::create_directory(p); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        c.Make(dir / "patchlist.xml");
        auto map = NewItemMap<TPatchItem>();
        try {
            LoadPatchList(dir.Path(), *map, TCodePage("utf-8"));
            // A folder may pass without an error, as MissingFileOrFolderGivesNothing expects.
            if (std::string(c.Name) != "folder")
                ADD_FAILURE() << c.Name << " was read";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot open file \"" + dir / "patchlist.xml" + "\". Not a regular file")
                << c.Name;
        }
        EXPECT_EQ(map->Count(), 0) << c.Name;
    }
}

// Problem refuses a path that runs through a symbolic link, through a file where a folder is
// expected, or out of the project. Parts that do not exist yet are fine. Path turns the entry's
// backslashes into slashes under the project root.
TEST(ProjectPath, NoLinkOnTheWay) {
    TempDir outside, dir;
    const std::string real = dir.Path() + "real\\"; // a backslash here is a plain character
    WriteFile(outside / "x.lzma", "canary");
    WriteFile(real + "a.lzma", "a");
    fs::create_directory(real + "sub");
    fs::create_directory_symlink(outside.Path(), real + "link");
    fs::create_symlink(outside / "x.lzma", real + "file.lzma");
    TProjectPath project(real);
    const std::pair<std::string, bool> cases[] = {
        {"a.lzma", true},      {"missing\\deeper\\x.lzma", true},
        {"sub\\x.lzma", true}, {"link\\x.lzma", false},
        {"file.lzma", false},  {"a.lzma\\x.lzma", false}, // a file where a folder should be
        {"..\\x.lzma", false},
    };
    for (const auto& [name, fine] : cases)
        EXPECT_EQ(project.Problem(name).empty(), fine) << name << ": " << project.Problem(name);
    EXPECT_TRUE(project.Problem("file.lzma", true).empty()); // unlinking touches the link only
    EXPECT_EQ(project.Path("sub\\x.lzma"), real + "sub/x.lzma");

    // Archives behind links are not measured.
    WriteFile(real + "patchlist.xml",
              "<list><archive filename=\"link\\x\" checksum=\"1\" original=\"2\" size=\"6\"/>"
              "<archive filename=\"a\" checksum=\"1\" original=\"2\" size=\"1\"/></list>");
    auto map = NewItemMap<TPatchItem>();
    LoadPatchList(real, *map, TCodePage("utf-8"));
    EXPECT_EQ(map->Get("link\\x")->Size, -1);
    EXPECT_EQ(map->Get("a")->Size, 1);
}

} // namespace
