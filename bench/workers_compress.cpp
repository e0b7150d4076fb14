// Compressor throughput at preset 2. Files to compress: KORVANE_BENCH_FILES (':' between
// paths), else one generated mixed file. KORVANE_BENCH_ITERATIONS (default 3) runs per file.
// Reports wall time and the CPU seconds of the whole process (the job runs on its own thread).
#include "workers/CompressThread.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Adds the process's user and system time, threads included, so the worker's own thread is
// counted. Seconds and microseconds are summed apart: 1 s 600,000 µs user plus 0 s 500,000 µs
// system gives 1 + 1.1 = 2.1.
double CpuSeconds() {
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Opening at the end makes tellg the size. A file that cannot be opened gives -1.
int64_t SizeOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<int64_t>(in.tellg());
}

// 8 MiB: text-like lines, then noise, then a repeated table.
std::string MakeDefaultFile() {
    // The fixed path makes every run compress the same generated file.
    const std::string path = "/tmp/korvane-bench-compress-default.bin";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    uint32_t x = 12345;
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    std::string chunk;
    // The loop stops once at least 4 MiB of lines exist, so the last line may overshoot it
    // slightly.
    for (int i = 0; chunk.size() < (4u << 20); ++i)
        chunk += "entry " + std::to_string(next() % 5000) + " size " + std::to_string(i) +
                 " folder data\\maps\\m" + std::to_string(next() % 64) + ".bin\n";
    for (int i = 0; i < (2 << 20); ++i)
        chunk += static_cast<char>(next() >> 24);
    for (int i = 0; i < (2 << 20); ++i)
        chunk += static_cast<char>((i * 7) & 0xFF ^ ((i >> 12) & 3));
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return path;
}

void BM_CompressPreset2(benchmark::State& state, const std::string& path) {
    // The process id in the name keeps concurrent runs from writing the same archive.
    const std::string dest = "/tmp/korvane-bench-compress-" + std::to_string(::getpid()) + ".lzma";
    const int64_t size = SizeOf(path);
    double cpu = 0;
    for (auto _ : state) {
        // CPU time is taken around construction and wait only, and summed over iterations.
        const double before = CpuSeconds();
        korvane::TCompressThread worker(path, dest, 2, nullptr);
        worker.WaitForCompletion();
        cpu += CpuSeconds() - before;
        if (!worker.FailureMessage().empty())
            state.SkipWithError(worker.FailureMessage().c_str());
    }
    state.SetBytesProcessed(state.iterations() * size);
    // cpu_s is the average CPU seconds per run. archive is the size of the last output, read
    // before it is removed.
    state.counters["cpu_s"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
    state.counters["archive"] = static_cast<double>(SizeOf(dest));
    std::remove(dest.c_str());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    // Paths are split on ':' and empty pieces are skipped. For example, "a::b:" gives a and b.
    if (const char* list = std::getenv("KORVANE_BENCH_FILES")) {
        std::stringstream in(list);
        for (std::string f; std::getline(in, f, ':');)
            if (!f.empty())
                files.push_back(f);
    }
    if (files.empty())
        files.push_back(MakeDefaultFile());
    const char* runs = std::getenv("KORVANE_BENCH_ITERATIONS");
    // atoi turns a non-number into 0.
    const int iterations = runs ? std::atoi(runs) : 3;
    // The path goes into the benchmark's name and is passed as BM_CompressPreset2's extra
    // argument, so each file is its own benchmark.
    for (const auto& f : files)
        benchmark::RegisterBenchmark(("CompressPreset2/" + f).c_str(), BM_CompressPreset2, f)
            ->Iterations(iterations)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
