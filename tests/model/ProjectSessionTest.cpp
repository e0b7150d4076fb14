/*
 * Checks TProjectSession and ExistingFolder. Folder errors name the path and tell a missing folder
 * from a file. A folder without a patch list is no project for Open, yet reads as an empty one.
 * Entries are read in the session's code page, an exclusive session blocks others until it is
 * destroyed, and a damaged index reads as empty when replaced but makes Open throw.
 */
#include "model/ProjectSession.h"
#include "model/PatchList.h"

#include "common/TestFiles.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// Makes a heap entry whose archive name is name plus .lzma, as the project's entries have it.
TPatchItem* Entry(const std::string& name) {
    TFileItem original;
    original.FileName = name;
    original.Size = 3;
    auto* item = new TPatchItem(original);
    item->FileName = name + ".lzma";
    return item;
}

TEST(ProjectSessionTest, MissingFolderIsNamed) {
    TempDir dir;
    try {
        ExistingFolder(dir.Path() + "gone");
        FAIL() << "no error";
    } catch (const ENoFolder& e) {
        EXPECT_EQ(std::string(e.what()), "Folder \"" + dir.Path() + "gone\" does not exist");
    }
    // A trailing "." resolves to the folder itself, in the same form TempDir gives its path.
    EXPECT_EQ(ExistingFolder(dir.Path() + "."), dir.Path());
    WriteFile(dir / "afile", "x");
    try {
        ExistingFolder(dir / "afile");
        FAIL() << "no error";
    } catch (const ENoFolder& e) {
        EXPECT_EQ(std::string(e.what()), "\"" + (dir / "afile") + "\" is a file, not a folder");
    }
}

TEST(ProjectSessionTest, AFolderWithoutIndexIsNoProject) {
    TempDir dir;
    TProjectSession session(dir.Path(), TLockMode::Shared, false, TCodePage("utf-8"));
    EXPECT_FALSE(session.HasIndex());
    EXPECT_THROW(session.Open(), ENoProject);
    session.ReadIndex(); // the engine reads a missing index as an empty project
    EXPECT_EQ(session.Entries().Count(), 0);
}

TEST(ProjectSessionTest, OpenReadsTheEntriesInItsCodePage) {
    TempDir dir;
    auto map = NewItemMap<TPatchItem>();
    map->Put("caf\xc3\xa9.bin", Entry("caf\xc3\xa9.bin"));
    SavePatchList(dir.Path(), *map, TCodePage("windows-1252"));
    // The saved index holds the name in windows-1252 bytes rather than the UTF-8 bytes of the map
    // key; reading in the same code page gives the UTF-8 key back.
    EXPECT_NE(ReadFile(dir.Path() + PatchListName).find("caf\xe9.bin"), std::string::npos);

    TProjectSession session(dir.Path(), TLockMode::Exclusive, false, TCodePage("windows-1252"));
    session.Open();
    EXPECT_TRUE(session.Entries().Exists("caf\xc3\xa9.bin"));
    EXPECT_EQ(session.ReadEntries()->Count(), 1);
}

TEST(ProjectSessionTest, AWriterExcludesOthersUntilItCloses) {
    TempDir dir;
    {
        TProjectSession writer(dir.Path(), TLockMode::Exclusive, false, TCodePage("utf-8"));
        // The shared session is a temporary, made and destroyed inside EXPECT_THROW while the
        // writer still holds the lock.
        EXPECT_THROW(TProjectSession(dir.Path(), TLockMode::Shared, false, TCodePage("utf-8")),
                     EProjectInUse);
    }
    EXPECT_NO_THROW(TProjectSession(dir.Path(), TLockMode::Shared, false, TCodePage("utf-8")));
}

TEST(ProjectSessionTest, AnUnreadableReplacedIndexIsEmpty) {
    TempDir dir;
    WriteFile(dir.Path() + PatchListName, "<not xml");
    TProjectSession session(dir.Path(), TLockMode::Exclusive, false, TCodePage("utf-8"));
    bool unreadable = false;
    // ReadReplaced reports the damage through the flag instead of throwing, and returns an empty
    // map.
    const auto replaced = session.ReadReplaced(&unreadable);
    EXPECT_TRUE(unreadable);
    EXPECT_EQ(replaced->Count(), 0);
    EXPECT_THROW(session.Open(), Exception);
}

} // namespace
