/*
 * Tests the patcher options object against the registry store, which TempStore points at a fresh
 * folder for each test. The tests cover defaults on a first run, how the compression level text is
 * parsed, how the folder setters add a trailing slash, and whether values persist across objects.
 * Some tests build a TPatcherOptions directly on kKey, and others use the shared PatcherOptions()
 * object, which ReleasePatcherOptions ends. Stored reads the raw bytes of a value, so the tests
 * can check exactly what reached the store.
 */
#include "TempStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::testing {
namespace {

using PatcherOptionsTest = TempStore;

// Returns the raw REG_SZ bytes under kKey, NUL included, or the marker "<missing>" when the read
// fails, so a comparison with an expected string also checks the terminator. kKey already ends in
// a backslash, so the path has two before the name; RegistryTest shows that form still names the
// value under the key.
std::string Stored(const std::string& name) {
    std::vector<uint8_t> data;
    uint32_t count = 0;
    if (!RegReadValue(HKEY_CURRENT_USER, kKey + "\\" + name, REG_SZ, data, count)) {
        return "<missing>";
    }
    return std::string(data.begin(), data.end());
}

TEST_F(PatcherOptionsTest, FirstRunHasDefaultsAndCreatesNothing) {
    TPatcherOptions& options = PatcherOptions();
    // The accessor hands back the same object on every call until it is released.
    EXPECT_EQ(&options, &PatcherOptions());
    EXPECT_EQ(options.InputDir(), "");
    EXPECT_EQ(options.OutputDir(), "");
    EXPECT_EQ(options.CompressionLevel(), 2);
    ReleasePatcherOptions(); // destruction writes nothing either
    // Reading the defaults alone must not create the store file.
    EXPECT_FALSE(StoreExists());
}

TEST_F(PatcherOptionsTest, LevelTextMustBeAWholeInteger) {
    const struct {
        std::string text;
        int level;
    } cases[] = {
        {"4", 4},
        {"9", 9},
        {"0", 0},
        {"-3", -3},
        {"+7", 7},
        {"abc", 2},
        {"", 2},
        {" 4", 2},
        {"4 ", 2},
        {"4x", 2},
        {"1.5", 2},
        {"+-1", 2},
        {"-", 2},
        {"0x10", 2},
        {"99999999999", 2},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    // Each case writes the text and reads it through a new object, so no earlier case lingers.
    // Only a whole decimal int with an optional sign is taken; surrounding spaces, a fraction,
    // hex, a doubled sign or a number beyond int such as 99999999999 fall back to the default 2.
    for (const auto& c : cases) {
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey + "\\CompressionLevel", c.text));
        EXPECT_EQ(TPatcherOptions(HKEY_CURRENT_USER, kKey).CompressionLevel(), c.level)
            << '"' << c.text << '"';
    }
}

TEST_F(PatcherOptionsTest, LevelStoredAsDwordIsIgnored) {
    const uint32_t four = 4;
    // The level is read only from a string value: a DWORD holding 4 leaves the default 2.
    ASSERT_TRUE(RegWriteValue(HKEY_CURRENT_USER, kKey + "\\CompressionLevel", REG_DWORD, &four, 4));
    EXPECT_EQ(TPatcherOptions(HKEY_CURRENT_USER, kKey).CompressionLevel(), 2);
}

TEST_F(PatcherOptionsTest, FoldersAreReadExactlyAsStored) {
    // Values read from the store are taken as they are; no slash is added, unlike with the
    // setters.
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey + "\\InputDir", "/no/delimiter"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey + "\\OutputDir", "/out/"));
    const TPatcherOptions options(HKEY_CURRENT_USER, kKey);
    EXPECT_EQ(options.InputDir(), "/no/delimiter");
    EXPECT_EQ(options.OutputDir(), "/out/");
}

TEST_F(PatcherOptionsTest, FolderSettersAddTheDelimiterOnlyToAFolder) {
    const struct {
        std::string folder;
        std::string held;
    } cases[] = {
        {"/data", "/data/"},
        {"/data/", "/data/"},
        {"", ""}, // a lone "/" would point the next project at the file-system root
    };
    // A non-empty folder gets one trailing slash only if it lacks one: "/data" becomes "/data/",
    // "/data/" stays, and "" stays empty.
    for (const auto& c : cases) {
        TPatcherOptions options(HKEY_CURRENT_USER, kKey);
        options.SetInputDir(c.folder);
        options.SetOutputDir(c.folder);
        EXPECT_EQ(options.InputDir(), c.held);
        EXPECT_EQ(options.OutputDir(), c.held);
        // Stored with one NUL: byte count = length + 1.
        EXPECT_EQ(Stored("InputDir"), c.held + '\0');
        EXPECT_EQ(Stored("OutputDir"), c.held + '\0');
    }
}

TEST_F(PatcherOptionsTest, SettersHoldTheValueEvenWhenTheWriteFails) {
    // A path without a backslash cannot be written; the object still takes the values.
    TPatcherOptions options(HKEY_CURRENT_USER, "NoBackslash");
    // The store write fails because the path has no backslash (see RegistryTest), yet the getters
    // return what was set, with the slash added.
    options.SetInputDir("/in");
    options.SetCompressionLevel(5);
    EXPECT_EQ(options.InputDir(), "/in/");
    EXPECT_EQ(options.CompressionLevel(), 5);
}

TEST_F(PatcherOptionsTest, FreshObjectReadsWhatThePreviousOneWrote) {
    PatcherOptions().SetInputDir("/home/user/orig");
    PatcherOptions().SetOutputDir("/home/user/patch/");
    PatcherOptions().SetCompressionLevel(-4);
    // Each setter has already written its value, so the release only makes the next
    // PatcherOptions() call build an object that reads the store afresh.
    ReleasePatcherOptions();

    // The level is stored as decimal text with its NUL: "-4" takes three bytes.
    EXPECT_EQ(Stored("CompressionLevel"), std::string("-4") + '\0');
    const TPatcherOptions& again = PatcherOptions();
    EXPECT_EQ(again.InputDir(), "/home/user/orig/");
    EXPECT_EQ(again.OutputDir(), "/home/user/patch/");
    EXPECT_EQ(again.CompressionLevel(), -4);
}

} // namespace
} // namespace korvane::testing
