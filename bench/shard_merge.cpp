// korvane-cli merge of 100,000 entries in 8 parts: reading and checking the parts, moving
// staged archives into place and writing the index. The archives are empty files, so the
// figure is the merge's own cost (file-system operations included), not copying data.
// Argument 0: every archive already in place (a first build into an empty folder);
// 1: every archive staged (a rebuild of every file over an existing project).
#include "cli/CliMain.h"
#include "model/FileUtils.h"
#include "model/Shard.h"
#include "model/ShardPart.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace korvane;

namespace {

constexpr int Entries = 100'000;
constexpr int Parts = 8;

// A project folder holding the parts of a new build and their staged archives.
void Prepare(const std::string& project, TShardArchive where) {
    std::filesystem::remove_all(project);
    std::vector<TShardPart> parts(Parts);
    for (int k = 0; k < Parts; ++k) {
        parts[k].Shard = {k + 1, Parts};
        parts[k].Scan = std::string(64, '5');
        parts[k].Base = std::string(NoBaseIndex);
    }
    for (int i = 0; i < Entries; ++i) {
        TShardPart& part = parts[i % Parts];
        const std::string folder = "data" + std::to_string(i % 100);
        const std::string name = folder + "\\file" + std::to_string(i) + ".dat";
        const std::string slot = std::to_string(i);
        if (where == TShardArchive::Staged) {
            if (i < Parts)
                std::filesystem::create_directories(project + ShardStagingName(part.Shard));
            std::ofstream(project + ShardStagingName(part.Shard) + slot);
        } else {
            if (i < 100)
                std::filesystem::create_directories(project + folder);
            std::ofstream(project + folder + "/file" + slot + ".dat.lzma");
        }
        part.Entries.push_back({name, 1000 + i, static_cast<uint32_t>(i) * 2654435761u,
                                static_cast<uint32_t>(i), 0, where,
                                where == TShardArchive::Staged ? slot : ""});
    }
    for (const auto& part : parts)
        WriteShardPart(project, part);
}

void BM_Merge(benchmark::State& state) {
    const std::string project = "/tmp/korvane-bench-merge/";
    for (auto _ : state) {
        state.PauseTiming();
        Prepare(project, state.range(0) ? TShardArchive::Staged : TShardArchive::Placed);
        state.ResumeTiming();
        const char* argv[] = {"korvane-cli", "merge", "--quiet", project.c_str()};
        std::ostringstream out, err;
        if (cli::RunCli(4, argv, out, err, false) != 0)
            state.SkipWithError(err.str().c_str());
    }
    std::filesystem::remove_all(project);
    state.SetItemsProcessed(state.iterations() * Entries);
}
BENCHMARK(BM_Merge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
