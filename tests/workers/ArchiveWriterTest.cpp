#include "WorkerTestUtil.h"

#include "workers/ArchiveWriter.h"

#include <filesystem>

namespace korvane {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Files are made in the order handed over, a removal comes after the write before it, and
// a queue of one still takes everything.
TEST(ArchiveWriter, WritesAndRemovesInOrder) {
    test::TempDir dir;
    for (const size_t depth : {size_t{1}, size_t{64}}) {
        SCOPED_TRACE(depth);
        TArchiveWriter writer(depth);
        for (int i = 0; i < 50; ++i)
            writer.Write(dir / std::to_string(i), Bytes("archive " + std::to_string(i)), "");
        writer.Remove(dir / "7");
        writer.Write(dir / "7", Bytes("again"), "");
        writer.Remove(dir / "8");
        EXPECT_EQ(writer.Finish(), "");
        EXPECT_FALSE(writer.Failed());
        EXPECT_EQ(test::ReadFile(dir / "0"), "archive 0");
        EXPECT_EQ(test::ReadFile(dir / "49"), "archive 49");
        EXPECT_EQ(test::ReadFile(dir / "7"), "again");
        EXPECT_FALSE(std::filesystem::exists(dir / "8"));
    }
}

// The first failure is kept, named by the archive the file stands for; nothing is written
// after it, and what the writer was still given when destroyed is dealt with first.
TEST(ArchiveWriter, KeepsTheFirstFailureAndWritesNothingAfterIt) {
    test::TempDir dir;
    {
        TArchiveWriter writer;
        writer.Write(dir / "first", Bytes("1"), dir / "first.lzma");
        writer.Write(dir / "no/such/staged", Bytes("2"), dir / "shown.lzma");
        writer.Write(dir / "after", Bytes("3"), dir / "after.lzma");
        EXPECT_EQ(writer.Finish(),
                  "Cannot create file \"" + (dir / "shown.lzma") + "\". No such file or directory");
        EXPECT_TRUE(writer.Failed());
        writer.Write(dir / "late", Bytes("4"), "");
    }
    EXPECT_EQ(test::ReadFile(dir / "first"), "1");
    EXPECT_FALSE(std::filesystem::exists(dir / "after"));
    EXPECT_FALSE(std::filesystem::exists(dir / "late"));
}

} // namespace
} // namespace korvane
