/*
 * Predicts, writing nothing, how a build would treat each scanned file against the project's
 * entries. PlanRelease first sorts files cheaply by presence and size, collects the indices whose
 * sizes match, and hands only those to CompareContent, which reads the file's CRC-32 and asks
 * ReusableArchive whether the existing archive could stand. That step may run in parallel, each
 * call writing only its own slot of items. Scan omissions, an unlisted folder and entries without
 * originals are then appended, and the report is sorted. EntriesWithoutOriginal supplies the
 * removals and yields none when the scan stopped early.
 */
#include "workers/ReleasePlan.h"

#include "model/FileUtils.h"
#include "workers/ArchiveFile.h"
#include "workers/ArchiveReuse.h"

#include <algorithm>
#include <optional>

namespace korvane {

namespace {

// The decision for a file whose entry lists the same size: needs the file's CRC-32.
TChangeItem CompareContent(const std::string& inputDir, const std::string& projectDir,
                           const TFileItem& file, const TPatchItem& entry, int level) {
    TChangeItem item;
    item.Name = file.FileName;
    item.Size = file.Size;
    const auto crc = FileCrc32(inputDir + NativeName(file.FileName));
    if (!crc) {
        // A build fails on it and keeps the entry as it is.
        item.Kind = TChangeKind::LeftOut;
        item.Reason = "the file cannot be read";
        return item;
    }
    // The freshly read CRC under the scanned name, compared by ReusableArchive with the entry's
    // recorded size and checksums.
    TFileItem original;
    original.FileName = file.FileName;
    original.Size = file.Size;
    original.Checksum = *crc;
    const TKnownEntry known{entry.Original().Size, entry.Original().Checksum, entry.Checksum};
    // The archive a build would look at: the new spelling of the name.
    const std::string archive = projectDir + NativeName(file.FileName + ".lzma");
    const bool reusable = ReusableArchive(known, original, archive, level).has_value();
    item.Kind = TChangeKind::Changed;
    item.Compress = !reusable;
    // Reasons are checked in this order, so a CRC change hides a case change, which hides a
    // non-reusable archive. Example: same CRC, entry "a.txt", file "A.txt", archive reusable:
    // Changed, case reason, Compress false.
    if (*crc != entry.Original().Checksum)
        item.Reason = "CRC-32 differs";
    else if (entry.Original().FileName != file.FileName)
        item.Reason = "letter case changed, was " + entry.Original().FileName;
    else if (!reusable)
        item.Reason = "the archive must be built again";
    else
        item.Kind = TChangeKind::Unchanged;
    // The entry's archive size holds only when the existing archive stands (unchanged, or changed
    // but reusable); a file to compress has no archive size yet.
    if (item.Kind == TChangeKind::Unchanged || !item.Compress)
        item.ArchiveSize = entry.Size;
    return item;
}

} // namespace

TChangeReport PlanRelease(const std::string& inputDir, const std::string& projectDir,
                          const TInputScan& scan, const tStringHash<TPatchItem>& project, int level,
                          const TParallelFor& parallel) {
    const size_t count = scan.Items.size();
    std::vector<TChangeItem> items(count);
    std::vector<size_t> toRead;
    // Only new and size-changed files are decided here; same-size files are deferred to toRead, so
    // they alone are read.
    for (size_t i = 0; i < count; ++i) {
        const TFileItem& file = *scan.Items[i];
        TChangeItem& item = items[i];
        item.Name = file.FileName;
        item.Size = file.Size;
        const TPatchItem* entry = project.Get(file.FileName);
        if (!entry) {
            item.Kind = TChangeKind::New;
            item.Compress = true;
        } else if (entry->Original().Size != file.Size) {
            item.Kind = TChangeKind::Changed;
            item.Reason = "size differs";
            item.Compress = true;
        } else {
            toRead.push_back(i);
        }
    }
    // Each call writes a distinct items[i], so parallel calls share no slot; Get cannot return
    // null here because the first pass found the entry.
    auto compare = [&](size_t k) {
        const size_t i = toRead[k];
        items[i] = CompareContent(inputDir, projectDir, *scan.Items[i],
                                  *project.Get(scan.Items[i]->FileName), level);
    };
    if (parallel)
        parallel(toRead.size(), compare);
    else
        for (size_t k = 0; k < toRead.size(); ++k)
            compare(k);

    TChangeReport report;
    for (auto& item : items) {
        // Bytes counts only files to compress, clamping negative sizes to zero. Example: sizes 100
        // and -1 both compressed give 100.
        if (item.Compress)
            report.Bytes += std::max<int64_t>(item.Size, 0);
        report.Add(std::move(item));
    }
    for (const auto* list : {&scan.Skipped, &scan.Excluded})
        for (const TLeftOut& skip : *list) {
            TChangeItem item;
            item.Kind = TChangeKind::LeftOut;
            item.Name = RelativeInputName(inputDir, skip.Path);
            item.Reason = skip.Reason;
            report.Add(std::move(item));
        }
    // Reported separately only when Skipped lacks it; the trailing delimiter keeps the name
    // reading as a folder.
    if (UnlistedNeedsReport(scan)) {
        TChangeItem item;
        item.Kind = TChangeKind::LeftOut;
        item.Name = RelativeInputName(inputDir, IncludeTrailingPathDelimiter(scan.Unlisted));
        item.Reason = UnlistedReason;
        report.Add(std::move(item));
    }
    for (const auto& key : EntriesWithoutOriginal(project, scan)) {
        report.Add(RemovedItem(*project.Get(key)));
    }
    report.Sort();
    return report;
}

std::vector<std::string> EntriesWithoutOriginal(const tStringHash<TPatchItem>& project,
                                                const TInputScan& scan) {
    std::vector<std::string> keys;
    // Without this early return, every entry below the unlisted folder would be reported as
    // removed.
    if (!scan.Unlisted.empty())
        return keys; // an absence proves nothing then
    project.ForEach([&](const std::string& key, const TPatchItem&) {
        if (!scan.Map->Exists(key))
            keys.push_back(key);
    });
    return keys;
}

} // namespace korvane
