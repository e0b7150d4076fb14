// CRC-32 throughput of ours next to zlib's crc32 on the same 64 MiB buffer.
#include "model/Crc32.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

// The 64 MiB buffer is built once, on the first call, and both benchmarks then hash the very same
// bytes. The fixed seed 42 makes its content the same from run to run.
const std::vector<unsigned char>& Buffer() {
    static const std::vector<unsigned char> buffer = [] {
        std::vector<unsigned char> bytes(size_t{64} << 20);
        std::mt19937_64 random(42);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(random());
        return bytes;
    }();
    return buffer;
}

void BM_Crc32Update(benchmark::State& state) {
    const auto& buffer = Buffer();
    for (auto _ : state) {
        // The register starts at all ones and goes through Crc32Final. zlib's crc32_z below takes
        // 0 as the start of a fresh CRC instead.
        const uint32_t crc = korvane::Crc32Final(
            korvane::Crc32Update(0xFFFFFFFF, buffer.data(), static_cast<int64_t>(buffer.size())));
        benchmark::DoNotOptimize(crc);
    }
    // Reporting iterations × 64 MiB as bytes processed makes the output a throughput figure in
    // bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_Crc32Update)->Unit(benchmark::kMillisecond);

void BM_ZlibCrc32(benchmark::State& state) {
    const auto& buffer = Buffer();
    for (auto _ : state) {
        const uLong crc = crc32_z(0, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
