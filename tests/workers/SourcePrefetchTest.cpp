#include "WorkerTestUtil.h"

#include "workers/SourcePrefetch.h"

#include <memory>

namespace korvane {
namespace {

TFileItem Item(const std::string& name, int64_t size) {
    TFileItem item;
    item.FileName = name;
    item.Size = size;
    return item;
}

// What each job is handed: the bytes of a small file, why one cannot be opened, the stamp of
// one that grew past the limit since the scan (its job reads it), nothing for one the scan
// found large; in any order the jobs ask, and whether or not the prefetch got there first.
TEST(SourcePrefetch, HandsEachJobWhatItFoundOrLeavesTheFileToIt) {
    test::TempDir in;
    test::WriteFile(in / "small.txt", "small");
    test::WriteFile(in / "sub/empty", "");
    test::WriteFile(in / "grown.bin", std::string(300, 'g'));
    test::WriteFile(in / "large.bin", std::string(300, 'l'));
    std::vector<TFileItem> items{Item("small.txt", 5), Item("gone.txt", 3), Item("grown.bin", 100),
                                 Item("large.bin", 300), Item("sub\\empty", 0)};
    std::vector<TFileItem*> files;
    for (auto& item : items)
        files.push_back(&item);
    const std::vector<size_t> order{3, 0, 1, 2, 4}; // job k reads files[order[k]]

    for (const size_t ahead : {size_t{1}, size_t{32}}) {
        for (const bool backwards : {false, true}) {
            SCOPED_TRACE(std::to_string(ahead) + (backwards ? " backwards" : ""));
            TSourcePrefetch prefetch(in.Path(), files, order, 200, ahead);
            std::vector<std::optional<TPrefetchedSource>> got(order.size());
            for (size_t n = 0; n < order.size(); ++n) {
                const size_t k = backwards ? order.size() - 1 - n : n;
                got[k] = prefetch.Take(k);
            }
            EXPECT_FALSE(got[0]); // large by the scan
            if (got[1]) {         // the job may have come first
                EXPECT_TRUE(got[1]->Opened);
                EXPECT_EQ(std::string(got[1]->Bytes.begin(), got[1]->Bytes.end()), "small");
                EXPECT_EQ(got[1]->Size, 5);
            }
            if (got[2]) {
                EXPECT_FALSE(got[2]->Opened);
                EXPECT_NE(got[2]->OpenFailure.find("gone.txt"), std::string::npos);
            }
            if (got[3]) {
                EXPECT_TRUE(got[3]->Opened);
                EXPECT_EQ(got[3]->Size, 300);
                EXPECT_TRUE(got[3]->Bytes.empty());
            }
            if (got[4]) {
                EXPECT_TRUE(got[4]->Opened);
                EXPECT_EQ(got[4]->Size, 0);
            }
            EXPECT_FALSE(prefetch.Take(order.size()));
        }
    }
}

} // namespace
} // namespace korvane
