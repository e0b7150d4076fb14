/*
 * Tests the file helpers against plain text and a scratch folder. It covers path texts with
 * backslashes read as separators, ExpandFileName working on text alone except for relative names,
 * and IsInsideFolder refusing paths that leave the folder. It also covers creating, testing and
 * removing files and folders. Each test stands alone; only ExpandFileNameIsText changes the
 * working directory, and it puts it back before checking.
 */
#include "model/FileUtils.h"

#include "common/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <unistd.h>

using namespace korvane;

using test::TempDir;

TEST(FileUtils, PathTexts) {
    EXPECT_EQ(NativeName("sub\\deep\\f.dat"), "sub/deep/f.dat");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
    const std::pair<const char*, const char*> names[] = {
        {"/a/b.dat", "b.dat"}, {"sub\\f.dat", "f.dat"}, {"f", "f"}, {"/a/", ""}};
    for (const auto& [path, name] : names)
        EXPECT_EQ(ExtractFileName(path), name) << path;
    const std::pair<const char*, const char*> dirs[] = {
        {"/a/b/c", "/a/b"}, {"/a/b/", "/a/b"}, {"/x", "/"}, {"f", ""}};
    for (const auto& [path, dir] : dirs)
        EXPECT_EQ(ExtractFileDir(path), dir) << path;
}

TEST(FileUtils, ExpandFileNameIsText) {
    // Dots and doubled separators fold away, a trailing / stays, and .. never climbs above /.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/./b/../c", "/a/c"},
        {"/a//b/", "/a/b/"},
        {"/../..", "/"},
        {"/a/b/..", "/a"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ExpandFileName(in), out) << in;

    TempDir dir;
    const std::string cwd = std::filesystem::current_path();
    // The working directory is restored before the comparison, so a failed check cannot leave
    // later tests inside the scratch folder.
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    const std::string relative = ExpandFileName("x/../y");
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(relative, ExpandFileName(dir.Path() + "y"));
}

TEST(FileUtils, IsInsideFolderRefusesEscapes) {
    const std::pair<const char*, bool> cases[] = {
        {"/p/a.lzma", true},       {"/p/sub\\a.lzma", true}, {"/p/..\\..\\x", false},
        {"/p/sub/../../x", false}, {"/p/", false},           {"/p", false},
        {"/px/a", false},          {"/etc/passwd", false},
    };
    for (const auto& [path, inside] : cases)
        EXPECT_EQ(IsInsideFolder("/p/", path), inside) << path;
}

TEST(FileUtils, FilesAndFolders) {
    TempDir dir;
    const std::string deep = dir.Path() + "a/b/c/";
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(ForceDirectories(deep)); // already there
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_FALSE(FileExists(deep));

    const std::string file = deep + "f.dat";
    test::WriteFile(file, "x");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(DirectoryExists(file));
    // Creating a folder below a file fails, and RemoveDir refuses a folder that still holds a
    // file.
    EXPECT_FALSE(ForceDirectories(file + "/below"));
    EXPECT_FALSE(RemoveDir(deep)); // not empty
    EXPECT_FALSE(DeleteFile(deep));
    EXPECT_TRUE(DeleteFile(file));
    EXPECT_FALSE(DeleteFile(file));
    EXPECT_TRUE(RemoveDir(deep));
    EXPECT_FALSE(DirectoryExists(deep));

    EXPECT_EQ(SysErrorMessage(ENOENT), "No such file or directory");
}
