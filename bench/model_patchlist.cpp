// Save and load of a 100,000-entry project, next to a bare expat parse of the same file.
#include "model/FileUtils.h"
#include "model/PatchList.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace korvane;

namespace {

constexpr int Entries = 100000;

// A project folder with a saved 100,000-entry patch list; archives are absent.
struct Project {
    Project() {
        std::string pattern = "/tmp/korvane-bench-XXXXXX";
        Folder = IncludeTrailingPathDelimiter(mkdtemp(pattern.data()));
        Map = NewItemMap<TPatchItem>();
        char name[64];
        for (int i = 0; i < Entries; ++i) {
            std::snprintf(name, sizeof name, "Data%02d\\Level%03d\\file_%06d.dat", i % 17, i % 251,
                          i);
            TFileItem file;
            file.FileName = name;
            file.Checksum = static_cast<uint32_t>(i) * 2654435761u;
            file.Size = i * 1000LL;
            auto item = std::make_unique<TPatchItem>(file);
            item->FileName = file.FileName + ".lzma";
            item->Checksum = ~file.Checksum;
            Map->Put(file.FileName, item.release());
        }
        SavePatchList(Folder, *Map, TCodePage("utf-8"));
    }
    ~Project() { std::system(("rm -rf '" + Folder + "'").c_str()); }
    std::string Folder;
    ItemMapPtr<TPatchItem> Map;
};

Project& TheProject() {
    static Project project;
    return project;
}

void EntriesPerSecond(benchmark::State& state) {
    state.counters["entries/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * Entries, benchmark::Counter::kIsRate);
}

void BM_SavePatchList(benchmark::State& state) {
    Project& project = TheProject();
    for (auto _ : state)
        SavePatchList(project.Folder, *project.Map, TCodePage("utf-8"));
    EntriesPerSecond(state);
}
BENCHMARK(BM_SavePatchList)->Unit(benchmark::kMillisecond);

// The whole load: parse, entries into a map, and one directory look-up per archive.
void BM_LoadPatchList(benchmark::State& state) {
    Project& project = TheProject();
    for (auto _ : state) {
        auto map = NewItemMap<TPatchItem>();
        LoadPatchList(project.Folder, *map, TCodePage("utf-8"));
        benchmark::DoNotOptimize(map->Count());
        state.PauseTiming(); // freeing the entries is not part of loading
        map.reset();
        state.ResumeTiming();
    }
    EntriesPerSecond(state);
}
BENCHMARK(BM_LoadPatchList)->Unit(benchmark::kMillisecond);

// The directory look-ups of a load alone, to take out of the figure above.
void BM_ArchiveLookups(benchmark::State& state) {
    Project& project = TheProject();
    for (auto _ : state) {
        project.Map->ForEach([&](const std::string&, const TPatchItem& item) {
            benchmark::DoNotOptimize(GetFileSize64(project.Folder + NativeName(item.FileName)));
        });
    }
    EntriesPerSecond(state);
}
BENCHMARK(BM_ArchiveLookups)->Unit(benchmark::kMillisecond);

// Expat alone on the same file, read in chunks: without handlers (argument 0), and with an
// empty start-element handler (argument 1), which makes expat deliver every element's
// attributes as any reader needs.
void BM_BareExpatParse(benchmark::State& state) {
    const bool withHandler = state.range(0) != 0;
    const std::string path = TheProject().Folder + PatchListName;
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        XML_Parser parser = XML_ParserCreate(nullptr);
        if (withHandler)
            XML_SetStartElementHandler(parser, [](void*, const XML_Char*, const XML_Char**) {});
        for (;;) {
            void* buffer = XML_GetBuffer(parser, 1 << 16);
            const ssize_t n = read(fd, buffer, 1 << 16);
            if (XML_ParseBuffer(parser, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
                state.SkipWithError("parse failed");
                break;
            }
            if (n == 0)
                break;
        }
        XML_ParserFree(parser);
        close(fd);
    }
    EntriesPerSecond(state);
}
BENCHMARK(BM_BareExpatParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
