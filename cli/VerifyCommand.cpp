#include "cli/Commands.h"
#include "cli/ErrorPrefix.h"
#include "cli/JsonOutput.h"
#include "cli/LeftOutReport.h"
#include "cli/ProgressLine.h"
#include "cli/StopSignals.h"
#include "model/ListRows.h"
#include "workers/ArchiveFile.h"
#include "workers/WorkPool.h"

#include "model/CodePage.h"
#include "model/EntryName.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/ProjectPath.h"
#include "model/ReportFormat.h"
#include "model/hashtable.h"
#include "workers/CompressThread.h"
#include "workers/InputScan.h"
#include "workers/ScanDirThread.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

namespace korvane::cli {

namespace {

// A name that leads outside the project, that the client cannot use, or that the code page
// cannot hold: the entry's files are not touched.
std::string CheckName(const TPatchItem& item, TCodePage& codePage) {
    const std::string& name = item.Original().FileName;
    if (std::string why = EntryNameProblem(name); !why.empty())
        return why;
    return codePage.Problem(name);
}

std::vector<std::string> CheckArchive(const std::string& projectDir, const TPatchItem& item) {
    std::vector<std::string> problems;
    const std::string path = projectDir + NativeName(item.FileName);
    if (std::string why = TProjectPath(projectDir).Problem(item.FileName); !why.empty())
        return {"archive " + item.FileName + ": " + why};
    if (!FileExists(path))
        return {"archive " + item.FileName + " is missing"};

    const auto crc = FileCrc32(path);
    if (!crc)
        return {"archive " + item.FileName + " cannot be read"};
    if (*crc != item.Checksum)
        problems.push_back("archive CRC-32 is " + Hex32(*crc) + ", the list says " +
                           Hex32(item.Checksum));

    const auto header = ReadArchiveHeader(path);
    if (!header) {
        problems.push_back("archive is shorter than its 13-byte header");
        return problems;
    }
    const auto originalSize = static_cast<uint64_t>(item.Original().Size);
    if (header->Properties != ArchivePropertiesByte ||
        !IsPresetDictionary(header->DictionarySize)) {
        // Decoding with an unknown dictionary could ask for gigabytes; the header says enough.
        problems.push_back("archive header has properties " + Hex32(header->Properties).substr(6) +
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
        problems.push_back("archive decodes to CRC-32 " + Hex32(decoded.Crc) + ", the list says " +
                           Hex32(item.Original().Checksum));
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
        return {"original has CRC-32 " + Hex32(*crc) + ", the list says " +
                Hex32(item.Original().Checksum)};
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
    TProjectSession session(projectDir, TLockMode::Shared, options.Wait,
                            TCodePage(options.CodePage));
    session.Open();
    auto* map = &session.Entries();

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
            thread_local std::optional<TCodePage> codePage;
            if (!codePage || codePage->Name() != options.CodePage)
                codePage.emplace(options.CodePage);
            if (std::string why = CheckName(*rows[i], *codePage); !why.empty()) {
                problems[i] = {why};
                progress.FileDone();
                return;
            }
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

    std::vector<std::string> extra;
    std::vector<TLeftOut> skipped;
    if (!inputDir.empty()) {
        auto scan = NewItemMap<TFileItem>();
        {
            TScanDirThread worker(
                inputDir, "*", true, *scan,
                [](const std::string&, int64_t, int64_t) { return true; }, options.Excludes,
                projectDir, options.CodePage);
            worker.WaitForCompletion();
            skipped = worker.Skipped;
        }
        scan->ForEach([&](const std::string& key, const TFileItem&) {
            if (!map->Exists(key))
                extra.push_back(key);
        });
        std::sort(extra.begin(), extra.end(), RowCaptionLess);
    }

    const auto unlisted = UnlistedFiles(projectDir, *map);
    bool any = !extra.empty() || !skipped.empty() || (options.Strict && !unlisted.empty());
    for (const auto& p : problems)
        any = any || !p.empty();
    if (options.Json) {
        TJson document = JsonDocument("verify");
        PutName(document, "project", projectDir);
        if (inputDir.empty())
            document["input"] = nullptr;
        else
            PutName(document, "input", inputDir);
        document["checked"] = rows.size();
        document["ok"] = !any;
        TJson list = TJson::array();
        for (size_t i = 0; i < rows.size(); ++i)
            for (const auto& p : problems[i]) {
                TJson item = TJson::object();
                PutName(item, "name", rows[i]->Original().FileName);
                item["problem"] = p;
                list.push_back(std::move(item));
            }
        document["problems"] = std::move(list);
        TJson notListed = TJson::array();
        for (const auto& name : extra) {
            TJson item = TJson::object();
            PutName(item, "name", name);
            notListed.push_back(std::move(item));
        }
        document["not_in_list"] = std::move(notListed);
        TJson leftOut = TJson::array();
        for (const auto& skip : skipped) {
            TJson item = TJson::object();
            PutName(item, "name", RelativeInputName(inputDir, skip.Path));
            item["reason"] = skip.Reason;
            leftOut.push_back(std::move(item));
        }
        document["left_out"] = std::move(leftOut);
        TJson unlistedFiles = TJson::array();
        for (const auto& name : unlisted) {
            TJson item = TJson::object();
            PutName(item, "name", name);
            unlistedFiles.push_back(std::move(item));
        }
        document["unlisted"] = std::move(unlistedFiles);
        PrintJson(console.Out, document);
        if (const int stopped = StoppedStatus())
            return stopped;
        return any ? ExitFailed : ExitOk;
    }

    for (size_t i = 0; i < rows.size(); ++i)
        for (const auto& p : problems[i])
            console.Out << rows[i]->Original().FileName << ": " << p << '\n';
    for (const auto& name : extra)
        console.Out << name << ": not in the list\n";
    std::vector<TLeftOutName> leftOut;
    for (const auto& skip : skipped)
        leftOut.push_back({LeftOutName(inputDir, skip.Path), skip.Reason});
    ReportLeftOut(leftOut, console);
    for (const auto& name : unlisted)
        ErrorLine(console.Err) << "warning: " << name << ": no entry lists this file\n";
    if (const int stopped = StoppedStatus())
        return stopped;
    if (any)
        return ExitFailed;
    if (!options.Quiet)
        console.Out << FormatCount(static_cast<int64_t>(rows.size()))
                    << (rows.size() == 1 ? " entry verified\n" : " entries verified\n");
    return ExitOk;
}

} // namespace korvane::cli
