/*
 * Tests the registry functions that keep values in a reg-style text file: the path rules, the file
 * text they write, type checks, byte-exact round trips, recovery from damaged files, and
 * concurrent writers. A path splits at its last backslash into key and value name. The key is
 * matched without regard to case, and a trailing backslash on it is ignored, so kKey plus a
 * backslash and a name addresses that name under the key.
 */
#include "TempStore.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace korvane::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// A string_view with an explicit length keeps embedded and trailing NULs, while a plain literal
// contributes none.
Bytes Of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

using RegistryTest = TempStore;

TEST_F(RegistryTest, PathWithoutBackslashFailsAndTouchesNothing) {
    // With no backslash there is no key part, so both writes fail before any store file is made.
    EXPECT_FALSE(RegWriteString(HKEY_CURRENT_USER, "InputDir", "x"));
    EXPECT_FALSE(RegWriteValue(HKEY_CURRENT_USER, "", REG_SZ, "x", 2));
    EXPECT_FALSE(StoreExists());

    // A failed read clears the caller's string instead of leaving its old text.
    std::string text = "left over";
    EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, "InputDir", text));
    EXPECT_EQ(text, "");
}

TEST_F(RegistryTest, ReadingAMissingKeyFailsAndCreatesNothing) {
    std::string text = "left over";
    EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, kKey + "\\InputDir", text));
    EXPECT_EQ(text, "");
    Bytes data{1, 2};
    uint32_t count = 7;
    EXPECT_FALSE(RegReadValue(HKEY_CURRENT_USER, kKey + "\\InputDir", REG_SZ, data, count));
    // RegReadValue likewise empties its data on failure.
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(StoreExists());
}

TEST_F(RegistryTest, StringIsStoredWithItsNulUnderTheKeyOfTheDoubledPath) {
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey + "\\InputDir", "/data/"));

    Bytes data;
    uint32_t count = 0;
    ASSERT_TRUE(RegReadValue(HKEY_CURRENT_USER, "Software\\Orrindale\\Korvane\\InputDir", REG_SZ,
                             data, count));
    // Seven bytes: the six characters of "/data/" plus the NUL that RegWriteString appends.
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(data, Of(std::string_view("/data/\0", 7)));

    // The trailing backslash of the key text names the same key, and so does other case.
    std::string text;
    ASSERT_TRUE(RegReadString(HKEY_CURRENT_USER, "SOFTWARE\\orrindale\\KORVANE\\inputdir", text));
    EXPECT_EQ(text, "/data/");
    // In the file the key becomes a bracketed section line and the value a quoted name=text line,
    // without its NUL.
    EXPECT_NE(StoreText().find("[HKEY_CURRENT_USER\\Software\\Orrindale\\Korvane]\n"
                               "\"InputDir\"=\"/data/\"\n"),
              std::string::npos)
        << StoreText();
}

TEST_F(RegistryTest, EmptyNameIsTheUnnamedValue) {
    // kKey ends in a backslash, so the value name is empty: this is the unnamed value, written as
    // @= in the file.
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, "default"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey + "\\Named", "named"));
    std::string text;
    ASSERT_TRUE(RegReadString(HKEY_CURRENT_USER, "Software\\Orrindale\\Korvane\\", text));
    EXPECT_EQ(text, "default");
    EXPECT_NE(StoreText().find("@=\"default\"\n"), std::string::npos) << StoreText();
}

TEST_F(RegistryTest, StringLengthIsByteCountLessOne) {
    const struct {
        Bytes stored;
        std::string read;
    } cases[] = {
        {Of("abc"), "ab"},                   // written without its NUL by another tool
        {{}, ""},                            // zero bytes: empty, and still a success
        {Of(std::string_view("\0", 1)), ""}, // the empty text
        {Of(std::string_view("a\0b\0", 4)), std::string("a\0b", 3)},
    };
    // The length read is the byte count minus one, whatever the last byte is: "abc" stored without
    // a NUL loses its "c", and an inner NUL stays in the string.
    for (const auto& c : cases) {
        ASSERT_TRUE(RegWriteValue(HKEY_CURRENT_USER, kKey + "\\Text", REG_SZ, c.stored.data(),
                                  static_cast<uint32_t>(c.stored.size())));
        std::string text = "left over";
        EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, kKey + "\\Text", text));
        EXPECT_EQ(text, c.read);
    }
}

TEST_F(RegistryTest, TypeIsCheckedOnRead) {
    const uint32_t four = 4;
    ASSERT_TRUE(RegWriteValue(HKEY_CURRENT_USER, kKey + "\\Level", REG_DWORD, &four, 4));
    std::string text = "left over";
    // RegReadString takes only REG_SZ: a DWORD makes it fail and clear the text, while
    // RegReadValue with the matching type returns the bytes as written.
    EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, kKey + "\\Level", text));
    EXPECT_EQ(text, "");
    Bytes data;
    uint32_t count = 0;
    ASSERT_TRUE(RegReadValue(HKEY_CURRENT_USER, kKey + "\\Level", REG_DWORD, data, count));
    EXPECT_EQ(data, (Bytes{4, 0, 0, 0}));
    EXPECT_NE(StoreText().find("\"Level\"=dword:00000004\n"), std::string::npos) << StoreText();
}

// The names and data stress the file format: quotes and backslashes, line breaks, missing or extra
// NULs, non-text bytes, empty and short data, a DWORD of the wrong size, an unnamed type number,
// and a name that looks like a section line. Each value must come back with the same bytes and
// count.
TEST_F(RegistryTest, EveryValueRoundTripsByteForByte) {
    const struct {
        std::string name;
        uint32_t type;
        Bytes data;
    } cases[] = {
        {"Quote\"And\\Slash", REG_SZ, Of(std::string_view("say \"C:\\x\\\"\0", 12))},
        {"LineBreak", REG_SZ, Of(std::string_view("one\ntwo\r\0", 9))},
        {"NoNul", REG_SZ, Of("abc")},
        {"TwoNuls", REG_SZ, Of(std::string_view("ab\0\0", 4))},
        {"Utf8", REG_SZ, Of(std::string_view("/home/j\xc3\xb6rg/\xff\0", 13))},
        {"Binary", REG_BINARY, {0, 1, 0xfe, 0xff, '\n', '"'}},
        {"EmptyBinary", REG_BINARY, {}},
        {"ShortDword", REG_DWORD, {1, 2}},
        {"Dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"OddType", 0x20, {9}},
        {"[not a key]", REG_SZ, Of(std::string_view("=\"x\"\0", 5))},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(RegWriteValue(HKEY_CURRENT_USER, "Software\\Round\\" + c.name, c.type,
                                  c.data.data(), static_cast<uint32_t>(c.data.size())))
            << c.name;
    }
    // Every read parses the file afresh, so this reads what was written to disk.
    for (const auto& c : cases) {
        Bytes data;
        uint32_t count = 0;
        ASSERT_TRUE(
            RegReadValue(HKEY_CURRENT_USER, "Software\\Round\\" + c.name, c.type, data, count))
            << c.name;
        EXPECT_EQ(data, c.data) << c.name;
        // The count equals the data size, which is zero for the empty binary.
        EXPECT_EQ(count, c.data.size()) << c.name;
    }
}

TEST_F(RegistryTest, MalformedKeyPathsFail) {
    // Rejected: a key that starts with a backslash, a run of backslashes leaving an empty key
    // segment, and a line break in the key or in the value name.
    for (const std::string path : {"\\Leading\\Value", "Soft\\\\\\Value", "Soft\nware\\Value"}) {
        EXPECT_FALSE(RegWriteString(HKEY_CURRENT_USER, path, "x")) << path;
    }
    EXPECT_FALSE(RegWriteString(HKEY_CURRENT_USER, kKey + "\\Line\nBreak", "x"));
}

TEST_F(RegistryTest, DamagedStoreReadsEmptyAndIsReplacedOnWrite) {
    const std::string damaged[] = {
        "garbage\x01\x02\xff",
        "",
        "REGEDIT4\n\"Orphan\"=\"value before any key\"\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Orrindale\\Korvane]\n\"InputDir\"=\"/open\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Orrindale\\Korvane]\n\"InputDir\"=hex(1):2f,0\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Orrindale\\Korvane]\n\"Level\"=dword:123456789\n",
        std::string("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Orrindale\\Korvane\n") + '\0',
    };
    // Each damaged text makes reading fail and clear the string. A write then starts a new store
    // that holds only the new value, and the old text is kept in registry.reg.damaged.
    for (const auto& text : damaged) {
        WriteStoreText(text);
        std::string read = "left over";
        EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, kKey + "\\InputDir", read));
        EXPECT_EQ(read, "");

        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey + "\\OutputDir", "/out/"));
        ASSERT_TRUE(RegReadString(HKEY_CURRENT_USER, kKey + "\\OutputDir", read));
        EXPECT_EQ(read, "/out/");
        // Nothing from the damaged text is carried into the new store, not even an InputDir line
        // that looked partly readable.
        EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, kKey + "\\InputDir", read));
        // The damaged file is kept aside rather than lost.
        EXPECT_EQ(test::ReadFile(FFolder + "registry.reg.damaged"), text);
    }
}

TEST_F(RegistryTest, HandEditedFileIsRead) {
    // Reads accept a BOM, the version 5 header, CRLF line ends, blank and ";" comment lines, a key
    // in other case, spaces around "=", and a hex line continued by a trailing backslash. When a
    // value name repeats, the later line wins, so InputDir reads "/later/".
    WriteStoreText("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                   "\r\n"
                   "; kept by hand\r\n"
                   "[HKEY_CURRENT_USER\\SOFTWARE\\Orrindale\\Korvane]\r\n"
                   "\"InputDir\" = \"/in/\"\r\n"
                   "\"Blob\"=hex:01,02,\\\r\n"
                   "  03\r\n"
                   "\"InputDir\"=\"/later/\"\r\n");
    std::string text;
    ASSERT_TRUE(RegReadString(HKEY_CURRENT_USER, kKey + "\\InputDir", text));
    EXPECT_EQ(text, "/later/");
    Bytes data;
    uint32_t count = 0;
    ASSERT_TRUE(RegReadValue(HKEY_CURRENT_USER, kKey + "\\Blob", REG_BINARY, data, count));
    EXPECT_EQ(data, (Bytes{1, 2, 3}));
}

// Four threads write fifteen distinct values each into one store file; all sixty must be readable
// afterwards, so no concurrent write may drop another's value.
TEST_F(RegistryTest, WritersAtTheSameTimeLoseNothing) {
    constexpr int kWriters = 4;
    constexpr int kValuesEach = 15;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([w] {
            for (int i = 0; i < kValuesEach; ++i) {
                const std::string name = "W" + std::to_string(w) + "_" + std::to_string(i);
                RegWriteString(HKEY_CURRENT_USER, kKey + "\\" + name, name);
            }
        });
    }
    for (auto& t : writers) {
        t.join();
    }
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kValuesEach; ++i) {
            const std::string name = "W" + std::to_string(w) + "_" + std::to_string(i);
            std::string text;
            EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, kKey + "\\" + name, text)) << name;
            EXPECT_EQ(text, name);
        }
    }
    // Nothing but the store and its lock file is left in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(FFolder)) {
        const auto file = entry.path().filename().string();
        EXPECT_TRUE(file == "registry.reg" || file == "registry.lock") << file;
    }
}

} // namespace
} // namespace korvane::testing
