/*
 * Exercises LZMA compression in three forms: TLzmaEncoder and CompressFile writing an archive from
 * a file or from memory, TCompressThread running one in the background with progress reports, and
 * the 13-byte archive header that DecodeArchiveHeader and EncodeArchiveHeader convert. Archives
 * are read back through test helpers, including a decode with an xz tool, so the bytes on disk are
 * checked and not only the returned values. Failure tests check the start of FailureMessage, that
 * no report was sent, and what is left at the destination.
 */
#include "WorkerTestUtil.h"

#include "workers/ChecksumFile.h"
#include "workers/CompressFile.h"
#include "workers/CompressThread.h"

#include <array>
#include <tuple>

#include <unistd.h>

namespace korvane {
namespace {

using test::Report;

// Builds the expected header: the properties byte, then the dictionary size as 4 bytes and the
// original size as 8, both little-endian. For example, Header(65536, 0) gives 5D, then 00 00 01
// 00, then eight 00 bytes.
std::string Header(uint32_t dict, uint64_t size) {
    std::string h(1, '\x5D');
    for (int i = 0; i < 4; ++i)
        h += static_cast<char>(dict >> (8 * i));
    for (int i = 0; i < 8; ++i)
        h += static_cast<char>(size >> (8 * i));
    return h;
}

// The client reads these bytes: each level's header pinned once, byte by byte.
TEST(CompressThread, HeaderBytesOfEveryLevel) {
    const struct {
        int Level;
        const char* Name;
        std::string Header; // of a 1000-byte original
    } cases[] = {
        {1, "Fast", std::string("\x5D\x00\x80\x00\x00\xE8\x03\x00\x00\x00\x00\x00\x00", 13)},
        {2, "Normal", std::string("\x5D\x00\x00\x20\x00\xE8\x03\x00\x00\x00\x00\x00\x00", 13)},
        {3, "Max", std::string("\x5D\x00\x00\x80\x00\xE8\x03\x00\x00\x00\x00\x00\x00", 13)},
        {4, "Ultra", std::string("\x5D\x00\x00\x00\x02\xE8\x03\x00\x00\x00\x00\x00\x00", 13)},
        {5, "Ultra64", std::string("\x5D\x00\x00\x00\x04\xE8\x03\x00\x00\x00\x00\x00\x00", 13)},
    };
    // Levels run from 1 to 5, and CompressionPresets is indexed by level, so its entries 1 through
    // 5 are the presets used here.
    EXPECT_EQ(std::make_tuple(LowestLevel, HighestLevel, DefaultLevel), std::make_tuple(1, 5, 2));
    test::TempDir dir;
    const std::string source = dir / "src.bin";
    const std::string bytes = test::SampleBytes(1000, 3);
    test::WriteFile(source, bytes);
    TLzmaEncoder encoder; // one encoder over every level, as a pool thread uses it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Level);
        EXPECT_STREQ(CompressionPresets[c.Level].Name, c.Name);
        const std::string dest = dir / (std::to_string(c.Level) + ".lzma");
        encoder.CompressFile(source, dest, c.Level, nullptr);
        const std::string archive = test::ReadFile(dest);
        EXPECT_EQ(archive.substr(0, 13), c.Header);
        // Value-initialized, so any byte past the 13 copied ones is zero.
        std::array<uint8_t, ArchiveHeaderSize> raw{};
        std::copy(c.Header.begin(), c.Header.end(), raw.begin());
        const TArchiveHeader h = DecodeArchiveHeader(raw);
        EXPECT_EQ(std::make_tuple(h.Properties, h.DictionarySize, h.Size),
                  std::make_tuple(ArchivePropertiesByte, CompressionPresets[c.Level].DictionarySize,
                                  uint64_t{1000}));
        // Encoding the decoded header must give back the same bytes, so the two functions invert
        // each other on every preset's header.
        EXPECT_EQ(EncodeArchiveHeader(h), raw);
        EXPECT_EQ(test::DecodeWithoutEndMarker(archive), bytes);
    }
}

// A reused encoder writes exactly what a fresh one writes, whatever came before it:
// other levels, larger and empty files, a failed file; also when compressing from memory.
TEST(CompressThread, ReusedEncoderWritesWhatAFreshOneWrites) {
    test::TempDir dir;
    const struct {
        size_t Size;
        int Level;
    } cases[] = {{200000, 2}, {0, 2},     {1, 1},    {600, 2},
                 {70000, 3},  {65536, 2}, {5000, 5}, {300, 2}};
    TLzmaEncoder encoder;
    // Starts the encoder with a call that throws on a missing source, so the first case also
    // checks reuse after a failure.
    EXPECT_ANY_THROW(encoder.CompressFile(dir / "missing", dir / "m.lzma", 2, nullptr));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Size) + " bytes at " + std::to_string(c.Level));
        const std::string source = dir / ("s" + std::to_string(n));
        // Each case uses its own seed, n + 11, so no two sources hold the same bytes.
        test::WriteFile(source, test::SampleBytes(c.Size, n + 11));
        const std::string reused = dir / ("r" + std::to_string(n)),
                          fresh = dir / ("f" + std::to_string(n));
        const TWrittenArchive w = encoder.CompressFile(source, reused, c.Level, nullptr);
        // The free CompressFile writes the reference output of a fresh encoder.
        CompressFile(source, fresh, c.Level, nullptr);
        const std::string archive = test::ReadFile(reused);
        EXPECT_EQ(archive, test::ReadFile(fresh));
        EXPECT_EQ(w.Size, static_cast<int64_t>(archive.size()));
        uint32_t crc = 0;
        // ChecksumFile over the written archive shows that w.Crc is the CRC of the archive file,
        // not of the source.
        ChecksumFile(reused, nullptr, crc);
        EXPECT_EQ(w.Crc, crc);
        EXPECT_EQ(test::DecodeArchive(archive), test::SampleBytes(c.Size, n + 11));
        // From memory, as a small file read once: the same bytes.
        const std::string bytes = test::SampleBytes(c.Size, n + 11);
        const std::string memory = dir / ("m" + std::to_string(n));
        // CompressBytes takes the source name alongside the bytes and must write an archive
        // identical to the one made from the file.
        encoder.CompressBytes(source, {bytes.begin(), bytes.end()}, memory, c.Level, nullptr);
        EXPECT_EQ(test::ReadFile(memory), archive);
        ++n;
    }
}

TEST(CompressThread, ThousandBytesAtNormal) {
    test::TempDir dir;
    const std::string source = dir / "src.bin", dest = dir / "src.bin.lzma";
    const std::string bytes = test::SampleBytes(1000);
    test::WriteFile(source, bytes);
    test::Recorder rec;
    // Level 2 is DefaultLevel, the preset named Normal.
    TCompressThread t(source, dest, 2, rec.Event());
    t.WaitForCompletion();
    EXPECT_EQ(t.FailureMessage(), "");
    // One encoding step takes all of it.
    EXPECT_EQ(rec.Reports(), (std::vector<Report>{{source, 0, 1000}, {source, 1000, 1000}}));

    const std::string archive = test::ReadFile(dest);
    ASSERT_GE(archive.size(), 13u);
    EXPECT_EQ(archive.substr(0, 13),
              std::string("\x5D\x00\x00\x20\x00\xE8\x03\x00\x00\x00\x00\x00\x00", 13));
    EXPECT_EQ(test::DecodeWithoutEndMarker(archive), bytes);
    EXPECT_EQ(test::DecodeArchive(archive), bytes);
    EXPECT_EQ(test::DecodeWithXz(dest), bytes);
}

TEST(CompressThread, EveryPresetWritesItsDictionaryAndDecodes) {
    test::TempDir dir;
    const std::string source = dir / "src.bin";
    const std::string bytes = test::SampleBytes(100000, 7);
    test::WriteFile(source, bytes);
    for (int level = 1; level <= 5; ++level) {
        SCOPED_TRACE(level);
        const std::string dest = dir / ("l" + std::to_string(level) + ".lzma");
        TCompressThread t(source, dest, level, nullptr);
        t.WaitForCompletion();
        const std::string archive = test::ReadFile(dest);
        EXPECT_EQ(archive.substr(0, 13), Header(CompressionPresets[level].DictionarySize, 100000));
        // Each archive must be smaller than the 100000 input bytes, so the sample data with seed 7
        // compresses at every level.
        EXPECT_LT(archive.size(), bytes.size());
        EXPECT_EQ(test::DecodeWithoutEndMarker(archive), bytes);
    }
}

TEST(CompressThread, EmptySourceGivesHeaderAndTwoReports) {
    test::TempDir dir;
    const std::string source = dir / "empty", dest = dir / "empty.lzma";
    test::WriteFile(source, "");
    test::Recorder rec;
    TCompressThread t(source, dest, 2, rec.Event());
    t.WaitForCompletion();
    // An empty source still gets a start report and an end report, both at position 0 of total 0.
    EXPECT_EQ(rec.Reports(), (std::vector<Report>{{source, 0, 0}, {source, 0, 0}}));
    const std::string archive = test::ReadFile(dest);
    // 2097152 is level 2's dictionary size, which EveryPresetWritesItsDictionaryAndDecodes reaches
    // through CompressionPresets.
    EXPECT_EQ(archive.substr(0, 13), Header(2097152, 0));
    EXPECT_EQ(test::DecodeWithoutEndMarker(archive), "");
    EXPECT_EQ(test::DecodeWithXz(dest), "");
}

TEST(CompressThread, ReportsRunFromZeroToSizeWithoutGoingBack) {
    test::TempDir dir;
    // Sizes run from one byte to just over 1 MiB, and each size is also its own seed.
    const size_t sizes[] = {1, 49, 5000, 1024 * 1024 + 17};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string source = dir / "src", dest = dir / "src.lzma";
        test::WriteFile(source, test::SampleBytes(size, static_cast<uint32_t>(size)));
        test::Recorder rec(false); // a false answer changes nothing
        TCompressThread t(source, dest, 2, rec.Event());
        t.WaitForCompletion();
        const auto reports = rec.Reports();
        const auto total = static_cast<int64_t>(size);
        // At least two reports must exist before front() and back() are read.
        ASSERT_GE(reports.size(), 2u);
        EXPECT_EQ(reports.front(), (Report{source, 0, total}));
        EXPECT_EQ(reports.back(), (Report{source, total, total}));
        EXPECT_LE(reports.size(), 53u); // about one per 1/50 of the input
        for (size_t i = 1; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].Total, total);
            // Positions never decrease; equal neighbours are allowed.
            EXPECT_GE(reports[i].Position, reports[i - 1].Position);
        }
        EXPECT_EQ(test::DecodeArchive(test::ReadFile(dest)), test::ReadFile(source));
    }
}

TEST(CompressThread, FailuresLeaveNoArchive) {
    test::TempDir dir;
    const std::string source = dir / "src";
    test::WriteFile(source, test::SampleBytes(4000));
    test::WriteFile(dir / "old.lzma", "previous archive");

    struct Case {
        const char* Name;
        std::string Source, Dest;
        std::string Failure;   // start of the message
        std::string DestAfter; // "" for no file
    };
    // The first and third cases fail before the destination is touched, so the previous archive
    // survives. The second fails while creating the file, so nothing exists there.
    const Case cases[] = {
        {"source missing", dir / "missing", dir / "old.lzma", "Cannot open file",
         "previous archive"},
        {"folder missing", source, dir / "no/such/x.lzma", "Cannot create file", ""},
        {"bad level", source, dir / "old.lzma", "Invalid compression level", "previous archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::Recorder rec;
        // Level 0 lies below LowestLevel.
        TCompressThread t(c.Source, c.Dest, c.Name == std::string("bad level") ? 0 : 2,
                          rec.Event());
        t.WaitForCompletion();
        EXPECT_EQ(t.FailureMessage().rfind(c.Failure, 0), 0u) << t.FailureMessage();
        // No case reaches its first report.
        EXPECT_TRUE(rec.Reports().empty());
        EXPECT_EQ(::access(c.Dest.c_str(), F_OK) == 0, !c.DestAfter.empty());
        if (!c.DestAfter.empty()) {
            EXPECT_EQ(test::ReadFile(c.Dest), c.DestAfter);
        }
    }
}

TEST(CompressThread, ReplacesAnExistingArchiveAndRemovesAPartialOne) {
    test::TempDir dir;
    const std::string source = dir / "src", dest = dir / "src.lzma";
    const std::string bytes = test::SampleBytes(600000);
    test::WriteFile(source, bytes);
    // Bytes of 'x', 5 << 20 of them, already sit at the destination, far more than the new archive
    // holds.
    test::WriteFile(dest, std::string(5 << 20, 'x'));
    {
        TCompressThread t(source, dest, 2, nullptr);
        t.WaitForCompletion();
        EXPECT_EQ(test::DecodeArchive(test::ReadFile(dest)), bytes);
    }
    // The source loses its tail once encoding has begun: the archive would declare bytes it
    // does not hold, so none is left.
    TCompressThread t(source, dest, 2, [&](const std::string&, int64_t p, int64_t) {
        // Only reports past position 0 truncate, so the source is whole when encoding starts;
        // later reports truncate again to the same length.
        if (p > 0) {
            EXPECT_EQ(::truncate(source.c_str(), 300000), 0);
        }
        return true;
    });
    t.WaitForCompletion();
    EXPECT_NE(t.FailureMessage(), "");
    EXPECT_NE(::access(dest.c_str(), F_OK), 0);
}

} // namespace
} // namespace korvane
