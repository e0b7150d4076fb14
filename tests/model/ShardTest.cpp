/*
 * Tests splitting scanned files into shards and the part file each shard writes. PartitionFiles
 * must depend only on names and sizes and give balanced loads, and ScanFingerprint must notice any
 * change of name, size or skip list. Part files must read back field by field, and any damage must
 * be refused as a whole. Names read from parts must stay inside the project, and CheckShardSet
 * must report every problem of a set of parts at once.
 */
#include "model/Shard.h"
#include "model/EntryName.h"
#include "model/FileUtils.h"
#include "model/ShardPart.h"

#include "common/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>

using namespace korvane;

namespace {

class ShardFolder : public ::testing::Test {
protected:
    test::TempDir FDir;
    const std::string FPath = FDir.Path();
};

// A fixed seed gives the same 231 files on every run: 200 below one million bytes, one of 500 MB
// and 30 empty ones.
std::vector<TShardFile> SampleFiles() {
    std::vector<TShardFile> files;
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i)
        files.push_back({"dir\\f" + std::to_string(i), static_cast<int64_t>(random() % 1000000)});
    files.push_back({"huge.pak", 500'000'000}); // more than all others together
    for (int i = 0; i < 30; ++i)
        files.push_back({"empty" + std::to_string(i), 0});
    return files;
}

// Fills every field, with one entry of each archive kind (staged with slot "17", kept and placed),
// so a round trip covers them all.
TShardPart SamplePart() {
    TShardPart part;
    part.Shard = {2, 3};
    part.Mode = TShardMode::Add;
    part.Level = 4;
    part.Scan = std::string(64, 'a');
    part.Base = std::string(NoBaseIndex);
    // Names may hold blanks, '%', controls and bytes that are not UTF-8.
    part.Entries = {{"a b\\c%d.dat", 12, 0x01020304, 0xFFFFFFFF, 40, TShardArchive::Staged, "17"},
                    {"tab\there\nnew line\\\xE9.bin", 0, 0, 0x10, 0, TShardArchive::Kept},
                    {"p", 1, 2, 3, 4, TShardArchive::Placed}};
    part.Failed = {{"sub\\x.dat", "Cannot open file \"/in/sub/x.dat\". Permission denied"}};
    part.Skipped = {{"A.dat", "Another file has the same name apart from letter case: a.dat"}};
    return part;
}

} // namespace

// The split depends only on names and sizes: the order the scan met them changes nothing,
// the biggest file stands alone, and the loads end up close.
TEST(Shard, PartitionIsAPureBalancedFunctionOfTheScan) {
    const auto files = SampleFiles();
    for (const int count : {1, 2, 3, 8}) {
        SCOPED_TRACE(count);
        // shard gives a shard number from 1 to count for each file, in the order of files.
        const std::vector<int> shard = PartitionFiles(files, count);
        ASSERT_EQ(shard.size(), files.size());
        std::map<std::string, int> byName;
        // Sized count + 1 so that shard numbers index directly; slot 0 stays unused.
        std::vector<int64_t> load(count + 1, 0);
        std::vector<int> filesOf(count + 1, 0);
        for (size_t i = 0; i < files.size(); ++i) {
            ASSERT_GE(shard[i], 1);
            ASSERT_LE(shard[i], count);
            byName[files[i].Name] = shard[i];
            load[shard[i]] += files[i].Size;
            ++filesOf[shard[i]];
        }
        auto shuffled = files;
        // The shuffle seed differs for each count, and the results are compared by name because
        // positions have changed.
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(count));
        const std::vector<int> again = PartitionFiles(shuffled, count);
        for (size_t i = 0; i < shuffled.size(); ++i)
            EXPECT_EQ(again[i], byName[shuffled[i].Name]) << shuffled[i].Name;
        if (count > 1) {
            // The 500 MB file fills its shard; every other file goes elsewhere.
            const int big = byName["huge.pak"];
            EXPECT_EQ(filesOf[big], 1);
            int64_t low = INT64_MAX, high = 0;
            for (int k = 1; k <= count; ++k)
                if (k != big) {
                    low = std::min(low, load[k]);
                    high = std::max(high, load[k]);
                }
            // The bound is one million because every sampled size is random() % 1000000, which is
            // below it.
            EXPECT_LE(high - low, 1'000'000) << "loads differ by more than the largest file";
        }
    }
    // Empty files weigh something too, so they spread instead of piling into one shard.
    EXPECT_EQ(PartitionFiles({{"e1", 0}, {"e2", 0}, {"e3", 0}, {"e4", 0}}, 2),
              (std::vector<int>{1, 2, 1, 2}));
    // Equal sizes go by name, so ties are settled the same way everywhere.
    EXPECT_EQ(PartitionFiles({{"b", 5}, {"a", 5}}, 2), (std::vector<int>{2, 1}));
}

// The fingerprint ignores order, since the reversed list gives the same value, but changes with
// one more byte in a size, one more character in a name, or a different skip list, an empty one
// included.
TEST(Shard, ScanFingerprintSeesNamesSizesAndSkips) {
    const auto files = SampleFiles();
    const std::string base = ScanFingerprint(files, {"x"});
    auto reordered = files;
    std::reverse(reordered.begin(), reordered.end());
    EXPECT_EQ(ScanFingerprint(reordered, {"x"}), base);
    auto bigger = files;
    bigger[3].Size += 1;
    auto renamed = files;
    renamed[3].Name += "x";
    for (const auto& other : {ScanFingerprint(bigger, {"x"}), ScanFingerprint(renamed, {"x"}),
                              ScanFingerprint(files, {}), ScanFingerprint(files, {"y"})})
        EXPECT_NE(other, base);
    // A blank in a name cannot pose as the separator.
    EXPECT_NE(ScanFingerprint({{"a 1", 2}}, {}), ScanFingerprint({{"a", 12}}, {}));
}

// FPath ends with a separator, so the part for shard {2, 3} sits directly in it as
// .korvane-shard-2-of-3.part.
TEST_F(ShardFolder, PartFileRoundTripsAndNamesItsShard) {
    const TShardPart part = SamplePart();
    WriteShardPart(FPath, part);
    EXPECT_EQ(FindShardParts(FPath),
              std::vector<std::string>{FPath + ".korvane-shard-2-of-3.part"});
    const TShardPart back = ReadShardPart(FPath + ".korvane-shard-2-of-3.part");
    EXPECT_EQ(back.Shard, part.Shard);
    EXPECT_EQ(back.Mode, part.Mode);
    EXPECT_EQ(back.Level, part.Level);
    EXPECT_EQ(back.Scan, part.Scan);
    EXPECT_EQ(back.Base, part.Base);
    ASSERT_EQ(back.Entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.Entries[i].Name, part.Entries[i].Name);
        EXPECT_EQ(back.Entries[i].Size, part.Entries[i].Size);
        EXPECT_EQ(back.Entries[i].Crc, part.Entries[i].Crc);
        EXPECT_EQ(back.Entries[i].ArchiveCrc, part.Entries[i].ArchiveCrc);
        EXPECT_EQ(back.Entries[i].ArchiveSize, part.Entries[i].ArchiveSize);
        EXPECT_EQ(back.Entries[i].Archive, part.Entries[i].Archive);
        EXPECT_EQ(back.Entries[i].Slot, part.Entries[i].Slot);
    }
    ASSERT_EQ(back.Failed.size(), 1u);
    // For the failed and skipped lists only the reason and the name are compared.
    EXPECT_EQ(back.Failed[0].Reason, part.Failed[0].Reason);
    ASSERT_EQ(back.Skipped.size(), 1u);
    EXPECT_EQ(back.Skipped[0].Name, "A.dat");
    EXPECT_EQ(ShardPartName({2, 3}), ".korvane-shard-2-of-3.part");
    EXPECT_EQ(ShardStagingName({2, 3}), ".korvane-shard-2-of-3/");
    EXPECT_TRUE(IsShardName(".korvane-shard-2-of-3"));
    EXPECT_FALSE(IsShardName("patchlist.xml"));
    // Only the part itself is left: no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FPath), {}), 1);
}

// Whatever happened to a part on its way (cut off, altered, or written by hand with a name
// leading out of the project), it is refused as damaged, never half read.
TEST_F(ShardFolder, DamagedPartsAreRefused) {
    // Each case rewrites the good file with one flaw. Reading must throw EShardError, and its text
    // must begin with the damaged-result message that names the path.
    WriteShardPart(FPath, SamplePart());
    const std::string path = FPath + ".korvane-shard-2-of-3.part";
    const std::string good = test::ReadFile(path);
    // Returns the good text with the first occurrence of from replaced by to.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"cut in the middle", good.substr(0, good.size() / 2)},
        {"end line missing", good.substr(0, good.rfind("end "))},
        {"last line cut", good.substr(0, good.size() - 1)},
        {"a byte changed", replaced("entry staged 17 a", "entry staged 17 b")},
        {"text after the end", good + "entry kept - x 1 00000000 00000000 1\n"},
        {"another format", replaced("korvane-shard-part 1", "korvane-shard-part 2")},
        {"a checksum too short", replaced("01020304", "0102030")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        test::WriteFile(path, text);
        try {
            ReadShardPart(path);
            ADD_FAILURE() << "read";
        } catch (const EShardError& e) {
            EXPECT_EQ(
                std::string(e.what()).rfind("The shard result \"" + path + "\" is damaged: ", 0),
                0u)
                << e.what();
        }
    }
}

// Relative backslash paths whose parts are not empty, "." or ".." pass; "..a" is an ordinary name.
// Refused are empty names, leading, trailing or doubled backslashes, '/' separators, absolute
// paths, names with a colon, and a NUL byte.
TEST(Shard, NamesFromPartsStayInsideTheProject) {
    for (const char* name : {"a", "a\\b.dat", "..a", "a..\\b", "a b\\.c"})
        EXPECT_TRUE(NameStaysInside(name)) << name;
    for (const char* name : {"", "..", ".", "..\\x", "a\\..\\..\\x", "a\\.\\b", "a\\\\b", "\\a",
                             "a\\", "a/b", "/etc/passwd", "c:x"})
        EXPECT_FALSE(NameStaysInside(name)) << name;
    // The string_view keeps the NUL byte at which a C string would end.
    EXPECT_FALSE(NameStaysInside(std::string_view("a\0b", 3)));
}

TEST(Shard, SetChecksNameEveryProblem) {
    // Each part gets a Path made of k and n, so that messages show which file is meant.
    const auto part = [](int k, int n, const char* scan = "s", const char* base = "none") {
        TShardPart p;
        p.Shard = {k, n};
        p.Scan = scan;
        p.Base = base;
        p.Path = "/p/" + std::to_string(k) + "-" + std::to_string(n);
        return p;
    };
    // Returns every message CheckShardSet joined into one text, or an empty text when the set
    // passes.
    const auto problems = [](std::vector<TShardPart> parts) -> std::string {
        try {
            CheckShardSet(parts);
            return "";
        } catch (const EShardError& e) {
            return e.what();
        }
    };
    // The order of the parts does not matter.
    EXPECT_EQ(problems({part(3, 3), part(1, 3), part(2, 3)}), "");
    EXPECT_EQ(problems({part(1, 4), part(4, 4)}),
              "shard 2 of 4 is missing\nshard 3 of 4 is missing");
    // A doubled shard lists the path of each copy.
    EXPECT_EQ(problems({part(1, 2), part(2, 2), part(2, 2)}),
              "shard 2 of 2 is doubled (/p/2-2, /p/2-2)");
    // The odd part is named with its path and with both shard counts.
    EXPECT_EQ(problems({part(1, 2), part(2, 2), part(1, 3)}),
              "shard 1 of 3 (/p/1-3) belongs to a split into 3 shards, not 2");
    EXPECT_EQ(problems({part(1, 2), part(2, 2, "other")}),
              "shard 2 of 2 and shard 1 of 2 were built from different inputs");
    // A different base index is its own error, apart from a different scan.
    EXPECT_EQ(problems({part(1, 2), part(2, 2, "s", "abc")}),
              "shard 2 of 2 and shard 1 of 2 were built over different base indexes "
              "(patchlist.xml)");
    // Merging no parts at all is refused with its own message.
    EXPECT_EQ(problems({}), "There are no shard results to merge");
}
