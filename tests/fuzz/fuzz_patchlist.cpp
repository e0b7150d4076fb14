// Feeds arbitrary bytes to LoadPatchList as a project's patchlist.xml. Whatever it reads must
// survive a save and a second load unchanged.
#include "model/Exception.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace korvane;

namespace {

// A folder of our own for the whole run, removed at exit.
struct WorkFolder {
    WorkFolder() {
        // tmpfs where there is one: the save syncs its file.
        std::string pattern = DirectoryExists("/dev/shm") ? "/dev/shm/korvane-fuzz-XXXXXX"
                                                          : "/tmp/korvane-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        if (!made)
            std::abort();
        Path = IncludeTrailingPathDelimiter(made);
    }
    ~WorkFolder() {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    std::string Path;
};

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const WorkFolder work;
    const std::string& folder = work.Path;
    std::ofstream(folder + PatchListName, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    auto first = NewItemMap<TPatchItem>();
    try {
        LoadPatchList(folder, *first, TCodePage("utf-8"));
    } catch (const Exception&) {
        return 0; // a clear error is a fine answer to junk
    }

    SavePatchList(folder, *first, TCodePage("utf-8"));
    auto second = NewItemMap<TPatchItem>();
    LoadPatchList(folder, *second, TCodePage("utf-8"));
    Check(second->Count() == first->Count());
    first->ForEach([&](const std::string&, const TPatchItem& a) {
        const TPatchItem* b = second->Get(a.Original().FileName);
        Check(b != nullptr);
        Check(b->Original().FileName == a.Original().FileName);
        Check(b->FileName == a.FileName);
        Check(b->Checksum == a.Checksum);
        Check(b->Original().Checksum == a.Original().Checksum);
        Check(b->Original().Size == a.Original().Size);
    });
    return 0;
}
