#include "cli/ArchiveFile.h"
#include "cli/Commands.h"
#include "cli/ProgressLine.h"
#include "cli/StopSignals.h"
#include "cli/WorkPool.h"
#include "model/ListRows.h"

#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/hashtable.h"
#include "workers/CompressThread.h"
#include "workers/ScanDirThread.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

namespace korvane::cli {

namespace {

std::string Hex(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::vector<std::string> CheckArchive(const std::string& projectDir, const TPatchItem& item) {
    std::vector<std::string> problems;
    const std::string path = projectDir + NativeName(item.FileName);
    if (!FileExists(path))
        return {"archive " + item.FileName + " is missing"};

    const auto crc = FileCrc32(path);
    if (!crc)
        return {"archive " + item.FileName + " cannot be read"};
    if (*crc != item.Checksum)
        problems.push_back("archive CRC-32 is " + Hex(*crc) + ", the list says " +
                           Hex(item.Checksum));

    const auto header = ReadArchiveHeader(path);
    if (!header) {
        problems.push_back("archive is shorter than its 13-byte header");
        return problems;
    }
    const auto originalSize = static_cast<uint64_t>(item.Original().Size);
    if (header->Properties != ArchivePropertiesByte ||
        !IsPresetDictionary(header->DictionarySize)) {
        // Decoding with an unknown dictionary could ask for gigabytes; the header says enough.
        problems.push_back("archive header has properties " + Hex(header->Properties).substr(6) +
                           " and dictionary size " + std::to_string(header->DictionarySize));
        return problems;
    }
    if (header->Size != originalSize)
        problems.push_back("archive header gives size " + std::to_string(header->Size) +
                           ", the list says " + std::to_string(item.Original().Size));

    const TDecodeResult decoded = DecodeArchive(path);
    if (!decoded.Error.empty())
        problems.push_back(decoded.Error);
    else if (decoded.Size != originalSize)
        problems.push_back("archive decodes to " + std::to_string(decoded.Size) +
                           " bytes, the list says " + std::to_string(item.Original().Size));
    else if (decoded.Crc != item.Original().Checksum)
        problems.push_back("archive decodes to CRC-32 " + Hex(decoded.Crc) + ", the list says " +
                           Hex(item.Original().Checksum));
    return problems;
}

std::vector<std::string> CheckOriginal(const std::string& inputDir, const TPatchItem& item) {
    const std::string path = inputDir + NativeName(item.Original().FileName);
    if (!FileExists(path))
        return {"original is missing"};
    const int64_t size = GetFileSize64(path);
    if (size != item.Original().Size)
        return {"original has " + std::to_string(size) + " bytes, the list says " +
                std::to_string(item.Original().Size)};
    const auto crc = FileCrc32(path);
    if (!crc)
        return {"original cannot be read"};
    if (*crc != item.Original().Checksum)
        return {"original has CRC-32 " + Hex(*crc) + ", the list says " +
                Hex(item.Original().Checksum)};
    return {};
}

// Files in the project folder that no entry lists: archives of entries deleted by hand,
// leftovers of older versions ("*.part"), anything copied in. Relative names with '\\'.
std::vector<std::string> UnlistedFiles(const std::string& projectDir,
                                       const tStringHash<TPatchItem>& map) {
    std::set<std::string> listed{PatchListName};
    map.ForEach([&](const std::string&, const TPatchItem& item) {
        listed.insert(NativeName(item.FileName));
    });
    std::vector<std::string> unlisted;
    std::error_code error;
    namespace fs = std::filesystem;
    for (fs::recursive_directory_iterator it(projectDir, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_directory(error))
            continue;
        const std::string relative = it->path().string().substr(projectDir.size());
        if (!listed.count(relative)) {
            std::string name = relative;
            std::replace(name.begin(), name.end(), '/', '\\');
            unlisted.push_back(std::move(name));
        }
    }
    std::sort(unlisted.begin(), unlisted.end(), RowCaptionLess);
    return unlisted;
}

} // namespace

int RunVerify(const TVerifyOptions& options, TConsole& console) {
    const std::string projectDir = ExistingFolder(options.Project);
    const std::string inputDir = options.Input.empty() ? "" : ExistingFolder(options.Input);
    const TProjectLock lock(projectDir, TLockMode::Shared, options.Wait);
    RequirePatchList(projectDir);
    auto map = NewItemMap<TPatchItem>();
    LoadPatchList(projectDir, *map);

    const auto rows = RowsInListOrder(*map);
    int64_t totalBytes = 0;
    for (const TPatchItem* item : rows)
        totalBytes += std::max<int64_t>(item->Size, 0);

    TProgressLine progress(console.Err, console.ErrIsTerminal && !options.Quiet,
                           static_cast<int64_t>(rows.size()), totalBytes);
    std::vector<std::vector<std::string>> problems(rows.size());
    RunPool(
        rows.size(), options.Jobs,
        [&](size_t i) {
            if (StopSignal())
                return;
            problems[i] = CheckArchive(projectDir, *rows[i]);
            if (!inputDir.empty())
                for (auto& p : CheckOriginal(inputDir, *rows[i]))
                    problems[i].push_back(std::move(p));
            progress.AddBytes(std::max<int64_t>(rows[i]->Size, 0));
            progress.FileDone();
        },
        [&] { progress.Draw(); });
    progress.Clear();

    bool any = false;
    for (size_t i = 0; i < rows.size(); ++i)
        for (const auto& p : problems[i]) {
            console.Out << rows[i]->Original().FileName << ": " << p << '\n';
            any = true;
        }

    if (!inputDir.empty()) {
        auto scan = NewItemMap<TFileItem>();
        std::vector<TScanSkip> skipped;
        {
            TScanDirThread worker(inputDir, "*", true, *scan,
                                  [](const std::string&, int64_t, int64_t) { return true; });
            worker.WaitForCompletion();
            skipped = worker.Skipped;
        }
        std::vector<std::string> extra;
        scan->ForEach([&](const std::string& key, const TFileItem&) {
            if (!map->Exists(key))
                extra.push_back(key);
        });
        std::sort(extra.begin(), extra.end(), RowCaptionLess);
        for (const auto& name : extra)
            console.Out << name << ": not in the list\n";
        for (const auto& skip : skipped)
            console.Out << skip.Path << ": " << skip.Reason << '\n';
        any = any || !extra.empty() || !skipped.empty();
    }
    const auto unlisted = UnlistedFiles(projectDir, *map);
    for (const auto& name : unlisted)
        console.Out << "warning: " << name << ": no entry lists this file\n";
    any = any || (options.Strict && !unlisted.empty());
    if (const int stopped = StoppedStatus())
        return stopped;
    return any ? ExitFailed : ExitOk;
}

} // namespace korvane::cli
