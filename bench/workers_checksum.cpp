// The checksum worker next to a bare read of the same file in the same 64 KiB blocks, with
// the file in the page cache (warm) and evicted from it before each run (cold).
#include "workers/ChecksumThread.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// The test file is 256 MiB, the byte count behind every throughput figure.
constexpr int64_t FileSize = 256 << 20;

// Writes the file once per process from a seeded xorshift32 generator (shifts 13, 17, 5). The
// bytes are the same on each run and do not compress or repeat usefully.
const std::string& TestFile() {
    static const std::string path = [] {
        const std::string p = "/tmp/korvane-bench-checksum.bin";
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        std::vector<uint32_t> block(1 << 16);
        uint32_t x = 2463534242u;
        // Each pass writes 65,536 words of 4 bytes, which is 262,144 bytes. 256 MiB therefore
        // takes 1,024 passes.
        for (int64_t written = 0; written < FileSize; written += block.size() * 4) {
            for (auto& w : block) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                w = x;
            }
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * 4));
        }
        return p;
    }();
    return path;
}

// fdatasync runs first because POSIX_FADV_DONTNEED only drops pages that are clean. The offset 0
// and length 0 cover the whole file.
void Evict(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void BareRead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> buffer(65536);
    while (::read(fd, buffer.data(), buffer.size()) > 0)
        benchmark::DoNotOptimize(buffer.data());
    ::close(fd);
}

void Checksum(const std::string& path) {
    // Waiting for completion keeps the worker's whole run on the file inside the timed span.
    korvane::TChecksumThread worker(path, nullptr);
    worker.WaitForCompletion();
    benchmark::DoNotOptimize(worker.Checksum);
}

// Shared loop for both jobs. With argument 1 the file is evicted while timing is paused, so a cold
// run times only the reading, not the eviction.
template <void (*Job)(const std::string&)> void Run(benchmark::State& state) {
    const std::string& path = TestFile();
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            Evict(path);
            state.ResumeTiming();
        }
        Job(path);
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}

void BM_BareRead(benchmark::State& state) {
    Run<BareRead>(state);
}
void BM_ChecksumWorker(benchmark::State& state) {
    Run<Checksum>(state);
}

BENCHMARK(BM_BareRead)
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChecksumWorker)
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
