#include "WorkerTestUtil.h"

#include "workers/CompressThread.h"

#include <unistd.h>

namespace korvane {
namespace {

using test::Report;

std::string Header(uint32_t dict, uint64_t size) {
    std::string h(1, '\x5D');
    for (int i = 0; i < 4; ++i)
        h += static_cast<char>(dict >> (8 * i));
    for (int i = 0; i < 8; ++i)
        h += static_cast<char>(size >> (8 * i));
    return h;
}

TEST(CompressThread, PresetsAreTheFixedTable) {
    const TCompressionPreset expected[] = {{0, 32768, 32, 0},
                                           {1, 2097152, 32, 1},
                                           {1, 8388608, 64, 1},
                                           {1, 33554432, 64, 1},
                                           {1, 67108864, 64, 1}};
    for (int level = 1; level <= 5; ++level) {
        const auto& p = CompressionPresets[level];
        const auto& e = expected[level - 1];
        EXPECT_EQ(std::tie(p.Algorithm, p.DictionarySize, p.FastBytes, p.MatchFinder),
                  std::tie(e.Algorithm, e.DictionarySize, e.FastBytes, e.MatchFinder))
            << level;
    }
}

TEST(CompressThread, ThousandBytesAtNormal) {
    test::TempDir dir;
    const std::string source = dir / "src.bin", dest = dir / "src.bin.lzma";
    const std::string bytes = test::SampleBytes(1000);
    test::WriteFile(source, bytes);
    test::Recorder rec;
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
    EXPECT_EQ(rec.Reports(), (std::vector<Report>{{source, 0, 0}, {source, 0, 0}}));
    const std::string archive = test::ReadFile(dest);
    EXPECT_EQ(archive.substr(0, 13), Header(2097152, 0));
    EXPECT_EQ(test::DecodeWithoutEndMarker(archive), "");
    EXPECT_EQ(test::DecodeWithXz(dest), "");
}

TEST(CompressThread, ReportsRunFromZeroToSizeWithoutGoingBack) {
    test::TempDir dir;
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
        ASSERT_GE(reports.size(), 2u);
        EXPECT_EQ(reports.front(), (Report{source, 0, total}));
        EXPECT_EQ(reports.back(), (Report{source, total, total}));
        EXPECT_LE(reports.size(), 53u); // about one per 1/50 of the input
        for (size_t i = 1; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].Total, total);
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
    const Case cases[] = {
        {"source missing", dir / "missing", dir / "old.lzma", "Cannot open file",
         "previous archive"},
        {"folder missing", source, dir / "no/such/x.lzma", "Cannot create file", ""},
        {"bad level", source, dir / "old.lzma", "Invalid compression level", "previous archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::Recorder rec;
        TCompressThread t(c.Source, c.Dest, c.Name == std::string("bad level") ? 0 : 2,
                          rec.Event());
        t.WaitForCompletion();
        EXPECT_EQ(t.FailureMessage().rfind(c.Failure, 0), 0u) << t.FailureMessage();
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
    test::WriteFile(dest, std::string(5 << 20, 'x'));
    {
        TCompressThread t(source, dest, 2, nullptr);
        t.WaitForCompletion();
        EXPECT_EQ(test::DecodeArchive(test::ReadFile(dest)), bytes);
    }
    // The source loses its tail once encoding has begun: the archive would declare bytes it
    // does not hold, so none is left.
    TCompressThread t(source, dest, 2, [&](const std::string&, int64_t p, int64_t) {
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
