#include "workers/WorkerTestUtil.h"

#include "workers/ChecksumThread.h"
#include "workers/CompressThread.h"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#if defined(__SANITIZE_THREAD__)
#define KORVANE_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVANE_UNDER_TSAN 1
#endif
#endif

namespace korvane {
namespace {

// CRC-32 of count zero bytes, by doubling.
uint32_t ZeroCrc(int64_t count) {
    const Bytef zero = 0;
    uLong result = crc32(0, nullptr, 0);
    uLong block = crc32(0, &zero, 1); // CRC of `length` zeros
    int64_t length = 1;
    for (int64_t rest = count; rest > 0; rest >>= 1) {
        if (rest & 1)
            result = crc32_combine(result, block, length);
        block = crc32_combine(block, block, length);
        length *= 2;
    }
    return static_cast<uint32_t>(result);
}

// A sparse file over 4 GiB through the checksum worker and the compressor: 64-bit sizes in
// the reports, the header and the results. Slow, and without threads of its own: it does
// not run under ThreadSanitizer.
TEST(LargeFile, SparseFileOverFourGiB) {
#if defined(KORVANE_UNDER_TSAN)
    GTEST_SKIP() << "too slow under ThreadSanitizer";
#endif
    test::TempDir dir;
    const std::string source = dir / "big", dest = dir / "big.lzma";
    const int64_t size = (int64_t{4} << 30) + 65537;
    {
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "end", 3, size - 3), 3);
        ::close(fd);
    }
    const std::string endBytes("\0\0\0\0\0end", 8);

    test::Recorder sums;
    TChecksumThread sum(source, sums.Event());
    sum.WaitForCompletion();
    const uint32_t expected = static_cast<uint32_t>(
        crc32_combine(ZeroCrc(size - 3), crc32(0, reinterpret_cast<const Bytef*>("end"), 3), 3));
    EXPECT_EQ(sum.Checksum, expected);
    const auto sumReports = sums.Reports();
    ASSERT_EQ(sumReports.size(), static_cast<size_t>(size / 65536 + 2));
    EXPECT_EQ(sumReports.back(), (test::Report{source, size, size}));

    test::Recorder packs;
    TCompressThread pack(source, dest, 2, packs.Event());
    pack.WaitForCompletion();
    EXPECT_EQ(pack.FailureMessage(), "");
    const auto packReports = packs.Reports();
    ASSERT_GE(packReports.size(), 2u);
    EXPECT_EQ(packReports.front(), (test::Report{source, 0, size}));
    EXPECT_EQ(packReports.back(), (test::Report{source, size, size}));
    // At least every MiB, so that an owner can stop a large file through its answer.
    EXPECT_LE(packReports.size(), static_cast<size_t>(size / (1 << 20) + 3));
    EXPECT_TRUE(
        std::is_sorted(packReports.begin(), packReports.end(),
                       [](const auto& a, const auto& b) { return a.Position < b.Position; }));

    const std::string archive = test::ReadFile(dest);
    EXPECT_EQ(archive.substr(5, 8), std::string("\x01\x00\x01\x00\x01\x00\x00\x00", 8));
    // Decode with liblzma, checking the length and the last bytes only.
    lzma_stream strm = LZMA_STREAM_INIT;
    ASSERT_EQ(lzma_alone_decoder(&strm, UINT64_MAX), LZMA_OK);
    strm.next_in = reinterpret_cast<const uint8_t*>(archive.data());
    strm.avail_in = archive.size();
    std::vector<uint8_t> buf(1 << 20);
    int64_t decoded = 0;
    std::string tail;
    lzma_ret ret;
    do {
        strm.next_out = buf.data();
        strm.avail_out = buf.size();
        ret = lzma_code(&strm, LZMA_FINISH);
        const size_t n = buf.size() - strm.avail_out;
        decoded += static_cast<int64_t>(n);
        tail.append(reinterpret_cast<char*>(buf.data()), n);
        if (tail.size() > 8)
            tail.erase(0, tail.size() - 8);
    } while (ret == LZMA_OK);
    lzma_end(&strm);
    EXPECT_EQ(ret, LZMA_STREAM_END);
    EXPECT_EQ(decoded, size);
    EXPECT_EQ(tail, endBytes);
}

} // namespace
} // namespace korvane
