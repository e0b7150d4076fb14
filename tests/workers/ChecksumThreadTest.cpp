/*
 * Runs TChecksumThread over temporary files and checks three things: the CRC it leaves in
 * Checksum, the progress reports it sends through the event, and FailureMessage. Each test first
 * writes its file, then starts the thread with a path and an optional callback. Results are read
 * only after WaitForCompletion returns.
 */
#include "WorkerTestUtil.h"

#include "workers/ChecksumThread.h"

#include <unistd.h>

namespace korvane {
namespace {

using test::Report;

TEST(ChecksumThread, ReportsOncePerBlockAndGivesTheCrc) {
    struct Case {
        size_t Size;
        std::vector<int64_t> Positions;
    };
    // A report comes at position 0, then one after each block of up to 65536 bytes, always with
    // the file size as total. For example, 200000 bytes give 0, 65536, 131072, 196608 and 200000.
    // An empty file gives only 0, and a size that is an exact multiple of the block adds no extra
    // report.
    const Case cases[] = {
        {0, {0}},
        {1, {0, 1}},
        {65536, {0, 65536}},
        {65537, {0, 65536, 65537}},
        {200000, {0, 65536, 131072, 196608, 200000}},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Size);
        const std::string path = dir / ("f" + std::to_string(c.Size));
        const std::string bytes = test::SampleBytes(c.Size);
        test::WriteFile(path, bytes);

        test::Recorder rec(false); // a false answer changes nothing
        TChecksumThread t(path, rec.Event());
        t.WaitForCompletion();
        EXPECT_EQ(t.Checksum, test::ZlibCrc(bytes));
        EXPECT_EQ(t.FailureMessage(), "");
        std::vector<Report> expected;
        for (int64_t p : c.Positions)
            expected.push_back({path, p, static_cast<int64_t>(c.Size)});
        EXPECT_EQ(rec.Reports(), expected);

        // A null event still computes the same checksum.
        TChecksumThread silent(path, nullptr);
        silent.WaitForCompletion();
        EXPECT_EQ(silent.Checksum, t.Checksum);
    }
}

TEST(ChecksumThread, CheckValue) {
    test::TempDir dir;
    test::WriteFile(dir / "check", "123456789");
    TChecksumThread t(dir / "check", nullptr);
    t.WaitForCompletion();
    // The zlib CRC-32 of the nine digits is pinned as a constant, so this check does not go
    // through test::ZlibCrc.
    EXPECT_EQ(t.Checksum, 0xCBF43926u);
}

TEST(ChecksumThread, MissingFileGivesZeroAndNoReport) {
    test::TempDir dir;
    test::Recorder rec;
    TChecksumThread t(dir / "missing", rec.Event());
    t.WaitForCompletion();
    EXPECT_EQ(t.Checksum, 0u);
    EXPECT_TRUE(rec.Reports().empty());
    // rfind with position 0 returns 0 only if the message starts with this text; more may follow
    // it.
    EXPECT_EQ(t.FailureMessage().rfind("Cannot open file \"" + dir / "missing" + "\".", 0), 0u)
        << t.FailureMessage();
}

TEST(ChecksumThread, ReadFailingPartWayKeepsTheCompleteBlocks) {
    test::TempDir dir;
    const std::string path = dir / "shrinks";
    const std::string bytes = test::SampleBytes(3 * 65536);
    test::WriteFile(path, bytes);
    test::Recorder rec;
    auto record = rec.Event();
    // The file loses its tail after the first block was read.
    TChecksumThread t(path, [&](const std::string& f, int64_t p, int64_t total) {
        // Truncating to 10 bytes past the first block makes the second read come back short rather
        // than empty. The checksum then covers the first block only, not those 10 bytes, and no
        // report follows the failed read.
        if (p == 65536) {
            EXPECT_EQ(::truncate(path.c_str(), 65536 + 10), 0);
        }
        return record(f, p, total);
    });
    t.WaitForCompletion();
    EXPECT_EQ(t.Checksum, test::ZlibCrc(bytes.substr(0, 65536)));
    EXPECT_FALSE(t.FailureMessage().empty());
    EXPECT_EQ(rec.Reports(), (std::vector<Report>{{path, 0, 3 * 65536}, {path, 65536, 3 * 65536}}));
}

} // namespace
} // namespace korvane
