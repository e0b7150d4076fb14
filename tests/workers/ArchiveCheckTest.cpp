/*
 * Checks that the archive checker gives the same list of problems however the bytes reach it: as
 * one buffer, one byte at a time through Add and Finish, from a stream, or from the archive file
 * in the project folder. Fixture compresses 70,000 sample bytes at level 2 and fills a patch entry
 * with the archive's and the original's names, CRC-32s and sizes. EveryWay runs all four checks on
 * one set of bytes. The test then matches each result against the expected beginnings of its
 * problem lines.
 */
#include "workers/ArchiveCheck.h"
#include "common/TestFiles.h"
#include "workers/CompressFile.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvane::test {
namespace {

// An archive of 70,000 sample bytes and the entry that lists it.
struct Fixture {
    TempDir Dir;
    std::string Archive;
    // Built on an empty original item; the constructor fills in both the archive and the original
    // afterwards.
    TPatchItem Entry{TFileItem{}};

    Fixture() {
        const std::string original = SampleBytes(70000, 3);
        WriteFile(Dir / "a.dat", original);
        CompressFile(Dir / "a.dat", Dir / "a.dat.lzma", 2, {});
        Archive = ReadFile(Dir / "a.dat.lzma");
        Entry.FileName = "a.dat.lzma";
        // The entry holds the CRC-32 and size of the untouched archive, so any changed or missing
        // byte shows up as a first line about the archive CRC-32.
        Entry.Checksum = ZlibCrc(Archive);
        Entry.Size = static_cast<int64_t>(Archive.size());
        Entry.Original().FileName = "a.dat";
        Entry.Original().Checksum = ZlibCrc(original);
        Entry.Original().Size = static_cast<int64_t>(original.size());
    }
};

// The same bytes give the same verdict however they arrive: whole, one at a time, as a
// stream, from the project folder.
std::vector<std::vector<std::string>> EveryWay(const Fixture& f, const std::string& bytes) {
    // Feeding one byte per Add shows that the verdict does not depend on where the chunks break.
    TArchiveCheck single(f.Entry);
    for (char c : bytes)
        single.Add(&c, 1);
    std::istringstream stream(bytes);
    // Overwrites the fixture's archive under the entry's file name, so CheckArchiveFile reads this
    // case's bytes. The write runs before the return statement, so the file check sees it.
    WriteFile(f.Dir / "a.dat.lzma", bytes);
    return {CheckArchiveBytes(f.Entry, bytes), single.Finish(), CheckArchiveStream(f.Entry, stream),
            CheckArchiveFile(f.Dir.Path(), f.Entry)};
}

TEST(ArchiveCheck, SameProblemsFromBytesStreamAndFile) {
    Fixture f;
    struct Case {
        const char* Name;
        std::string Bytes;
        std::vector<std::string> Problems; // beginnings, after the archive CRC-32 line
    };
    std::string flipped = f.Archive;
    // Damages a byte in the middle of the compressed data. The header and the length are kept, so
    // no exact problem text is expected.
    flipped[flipped.size() / 2] ^= 0x55;
    std::string badDictionary = f.Archive;
    // Overwrites one byte inside the 13-byte header, which the checker reports with the header's
    // properties and dictionary size.
    badDictionary[4] = 0x7F;
    const std::vector<Case> cases = {
        {"whole", f.Archive, {}},
        {"cut short", f.Archive.substr(0, f.Archive.size() / 2), {"archive is truncated"}},
        {"shorter than a header",
         f.Archive.substr(0, 7),
         {"archive is shorter than its 13-byte header"}},
        {"flipped byte", flipped, {}},
        {"unknown dictionary",
         badDictionary,
         {"archive header has properties 5D and dictionary size 21"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const auto& problems : EveryWay(f, c.Bytes)) {
            if (c.Bytes == f.Archive) {
                // The unchanged archive must give no problem at all. front() is only read when
                // this expectation fails, and then the list is not empty.
                EXPECT_TRUE(problems.empty()) << problems.front();
                continue;
            }
            ASSERT_FALSE(problems.empty());
            // A rfind from position 0 that returns 0 is a starts-with test.
            EXPECT_EQ(problems.front().rfind("archive CRC-32 is ", 0), 0u) << problems.front();
            if (!c.Problems.empty()) {
                // The extra line is the archive CRC-32 line that comes before the expected
                // beginnings.
                ASSERT_EQ(problems.size(), c.Problems.size() + 1);
                for (size_t i = 0; i < c.Problems.size(); ++i)
                    EXPECT_EQ(problems[i + 1].rfind(c.Problems[i], 0), 0u) << problems[i + 1];
            } else
                EXPECT_GE(problems.size(), 2u); // the decoder sees the damage too
        }
    }
}

} // namespace
} // namespace korvane::test
