/*
 * Checks a loaded project's entries on a pool of threads and gathers what is wrong into one
 * report. VerifyProject takes the rows in list order, keeps those settings.Only accepts, announces
 * their count and archive bytes through hooks.Start, then lets RunPool run one task per row. Each
 * task checks the entry's name, then its archive, then, with an input folder, its original, and
 * writes only its own slot of problems. After the pool, the slots are gathered in row order, and
 * the input folder and the project folder are searched for files no entry lists.
 */
#include "workers/VerifyProject.h"

#include "model/CodePage.h"
#include "model/EntryName.h"
#include "model/Exception.h"
#include "model/FileUtils.h"
#include "model/ListRows.h"
#include "model/PatchList.h"
#include "model/WholeNumber.h"
#include "workers/ArchiveCheck.h"
#include "workers/ChecksumFile.h"
#include "workers/ScanDirThread.h"
#include "workers/WorkPool.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

namespace korvane {

namespace {

// A name that leads outside the project, that the client cannot use, or that the code page
// cannot hold: the entry's files are not touched.
std::string CheckName(const TPatchItem& item, TCodePage& codePage) {
    const std::string& name = item.Original().FileName;
    // The entry-name rules are asked first; the code page is asked only when they find nothing, so
    // a name gets at most one reason.
    if (std::string why = EntryNameProblem(name); !why.empty())
        return why;
    return codePage.Problem(name);
}

// Files in the project folder that no entry lists: archives of entries deleted by hand,
// leftovers of older versions ("*.part"), anything copied in. Relative names with '\\'.
std::vector<std::string> UnlistedFiles(const std::string& projectDir,
                                       const tStringHash<TPatchItem>& map) {
    // The patch list is seeded as listed so the list file itself is never reported; names are in
    // native form to match the relative paths the walk produces.
    std::set<std::string> listed{PatchListName};
    map.ForEach([&](const std::string&, const TPatchItem& item) {
        listed.insert(NativeName(item.FileName));
    });
    std::vector<std::string> unlisted;
    // The error_code form never throws: a folder that cannot be read ends the walk, and the files
    // found so far are returned.
    std::error_code error;
    namespace fs = std::filesystem;
    for (fs::recursive_directory_iterator it(projectDir, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_directory(error))
            continue;
        // Cuts the project folder off by length, so it relies on projectDir, trailing separator
        // included, being the prefix of each path the iterator yields.
        const std::string relative = it->path().string().substr(projectDir.size());
        if (!listed.count(relative))
            unlisted.push_back(IndexName(relative));
    }
    std::sort(unlisted.begin(), unlisted.end(), RowCaptionLess);
    return unlisted;
}

} // namespace

// Stops at the first problem, so it returns at most one message: a missing file before a size
// mismatch, a size mismatch before a checksum; the file is not read when its size already differs.
std::vector<std::string> CheckOriginal(const std::string& inputDir, const TPatchItem& item) {
    const std::string path = inputDir + NativeName(item.Original().FileName);
    if (!FileExists(path))
        return {"original is missing"};
    const int64_t size = GetFileSize64(path);
    if (size != item.Original().Size)
        return {"original has " + std::to_string(size) + " bytes, the list says " +
                std::to_string(item.Original().Size)};
    uint32_t crc = 0;
    // A read failure becomes a message instead of an exception that would end the pool.
    try {
        ChecksumFile(path, {}, crc);
    } catch (const Exception&) {
        return {"original cannot be read"};
    }
    if (crc != item.Original().Checksum)
        return {"original has CRC-32 " + Hex8(crc, TLetterCase::Upper) + ", the list says " +
                Hex8(item.Original().Checksum, TLetterCase::Upper)};
    return {};
}

TVerifyReport VerifyProject(const std::string& projectDir, const tStringHash<TPatchItem>& entries,
                            const TVerifySettings& settings, const TVerifyHooks& hooks) {
    auto rows = RowsInListOrder(entries);
    if (settings.Only)
        std::erase_if(rows, [&](const TPatchItem* item) { return !settings.Only(*item); });
    int64_t totalBytes = 0;
    // Negative sizes count as zero, the same clamp as archiveBytes below, so the Read calls of all
    // entries add up to this total.
    for (const TPatchItem* item : rows)
        totalBytes += std::max<int64_t>(item->Size, 0);
    if (hooks.Start)
        hooks.Start(static_cast<int64_t>(rows.size()), totalBytes);

    // One slot per row, written only by the task of that index, so the tasks need no lock.
    std::vector<std::vector<std::string>> problems(rows.size());
    RunPool(
        rows.size(), settings.Jobs,
        [&](size_t i) {
            // A code page object is not shared between threads.
            thread_local std::optional<TCodePage> codePage;
            // Each pool thread keeps its own code page and builds a new one only when the name
            // differs, as after an earlier run with another page.
            if (!codePage || codePage->Name() != settings.CodePage.Name())
                codePage.emplace(settings.CodePage);
            if (std::string why = CheckName(*rows[i], *codePage); !why.empty()) {
                problems[i] = {why};
                // A rejected name still reports its archive bytes as read, so progress reaches the
                // total announced by Start.
                if (hooks.Read && rows[i]->Size > 0)
                    hooks.Read(rows[i]->Size);
                if (hooks.EntryDone)
                    hooks.EntryDone(0);
                return;
            }
            const auto stopped = [&hooks] { return hooks.Stop && hooks.Stop(); };
            // A stop before the archive is read leaves the slot empty and sends no EntryDone, so
            // an unchecked entry shows no problems.
            if (stopped())
                return;
            const int64_t archiveBytes = std::max<int64_t>(rows[i]->Size, 0);
            int64_t read = 0;
            // Caps the bytes reported at the archive size: with a size of 100 and reads of 60 and
            // 60, the second is not reported. The answer is false once a stop is asked, so the
            // archive check can end early.
            const auto progress = [&](int64_t bytes) {
                if (hooks.Read && read + bytes <= archiveBytes) {
                    read += bytes;
                    hooks.Read(bytes);
                }
                return !stopped();
            };
            problems[i] = CheckArchiveFile(projectDir, *rows[i], progress,
                                           settings.Archives == TVerifySettings::TArchives::Decode);
            if (stopped()) {
                problems[i].clear(); // the check may have ended part way
                return;
            }
            if (!settings.InputDir.empty())
                for (auto& p : CheckOriginal(settings.InputDir, *rows[i]))
                    problems[i].push_back(std::move(p));
            // Tops up what the check did not report: 60 read of 100 gives Read(40), so each
            // checked entry adds exactly its archive size.
            if (hooks.Read && read < archiveBytes)
                hooks.Read(archiveBytes - read);
            if (hooks.EntryDone)
                hooks.EntryDone(archiveBytes);
        },
        hooks.Tick);

    TVerifyReport report;
    // Counts every row that passed the filter, including rows a stop left unchecked.
    report.Checked = rows.size();
    for (size_t i = 0; i < rows.size(); ++i)
        if (!problems[i].empty())
            report.Entries.push_back({rows[i]->Original().FileName, std::move(problems[i])});

    if (!settings.InputDir.empty()) {
        auto scan = NewItemMap<TFileItem>();
        {
            // The worker lives only in this block; WaitForCompletion returns once the scan has
            // ended, and Skipped is copied before the worker goes away.
            TScanDirThread worker(
                settings.InputDir, "*", true, *scan,
                [](const std::string&, int64_t, int64_t) { return true; }, settings.Excludes,
                projectDir, settings.CodePage);
            worker.WaitForCompletion();
            report.LeftOut = worker.Skipped;
        }
        // A scanned key is compared with the entries' keys directly, so both maps must use the
        // same key form.
        scan->ForEach([&](const std::string& key, const TFileItem&) {
            if (!entries.Exists(key))
                report.NotInList.push_back(key);
        });
        std::sort(report.NotInList.begin(), report.NotInList.end(), RowCaptionLess);
    }
    // Unlisted is filled only when asked for; it counts against Passed only when strict.
    if (settings.FindUnlisted)
        report.Unlisted = UnlistedFiles(projectDir, entries);
    return report;
}

} // namespace korvane
