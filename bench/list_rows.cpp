/*
 * Times two list-model helpers. The first is RowCaptionLess sorting generated captions at 1,000
 * and 10,000 rows. The second is FormatFileSize over a sweep of sizes. Captions come from a fixed
 * seed, so every run sorts the same rows.
 */
#include "model/ListRows.h"

#include <QLocale>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Mixes four folder prefixes with none at all, and lower-case ".dat" with upper-case ".PAK". The
// sort therefore meets mixed case and path separators.
std::vector<std::string> Captions(size_t count) {
    std::mt19937 random(42);
    const char* folders[] = {"data\\", "Data\\maps\\", "sound\\", "", "textures\\ui\\"};
    std::vector<std::string> rows;
    rows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        rows.push_back(std::string(folders[random() % 5]) + "file_" +
                       std::to_string(random() % 100000) + (random() % 2 ? ".dat" : ".PAK"));
    }
    return rows;
}

// Sorting the rows of a large project by caption.
void BM_SortRows(benchmark::State& state) {
    // The default locale is pinned, so any locale-dependent comparison behaves the same on every
    // machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto rows = Captions(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Each iteration sorts a fresh copy. Sorting rows in place would hand later iterations
        // input that is already sorted.
        auto sorted = rows;
        std::sort(sorted.begin(), sorted.end(), korvane::RowCaptionLess);
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FormatFileSize(benchmark::State& state) {
    QLocale::setDefault(QLocale::c());
    int64_t size = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(korvane::FormatFileSize(size));
        // The sizes run 1, 10, 37, 118, … (×3+7). Once a size passes 2^40 the sweep restarts at 1,
        // so small and terabyte-range values are both formatted.
        size = size * 3 + 7;
        if (size > (int64_t{1} << 40)) {
            size = 1;
        }
    }
}
BENCHMARK(BM_FormatFileSize);

} // namespace

BENCHMARK_MAIN();
