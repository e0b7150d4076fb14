/*
 * Classifies each entry of the new project against the old one by key, with a fixed order of
 * tests, and totals the archive bytes of every entry and of the new or changed ones. Entries found
 * only in the old project are added as removed, and the report is sorted last.
 */
#include "model/ProjectDiff.h"

#include <algorithm>

namespace korvane {

TChangeReport DiffProjects(const tStringHash<TPatchItem>& oldProject,
                           const tStringHash<TPatchItem>& newProject) {
    TChangeReport report;
    newProject.ForEach([&](const std::string& key, const TPatchItem& entry) {
        TChangeItem item;
        item.Name = entry.Original().FileName;
        item.Size = entry.Original().Size;
        item.ArchiveSize = entry.Size;
        // A negative archive size counts as zero in both totals, so an entry with Size -1 adds
        // nothing.
        const int64_t archive = std::max<int64_t>(entry.Size, 0);
        report.FullBytes += archive;
        const TPatchItem* before = oldProject.Get(key);
        if (!before) {
            item.Kind = TChangeKind::New;
        } else if (before->Original().Size != entry.Original().Size) {
            item.Kind = TChangeKind::Changed;
            item.Reason = "size differs";
        } else if (before->Original().Checksum != entry.Original().Checksum) {
            item.Kind = TChangeKind::Changed;
            item.Reason = "CRC-32 differs";
        } else if (before->Original().FileName != entry.Original().FileName) {
            item.Kind = TChangeKind::Changed;
            item.Reason = "letter case changed, was " + before->Original().FileName;
        } else {
            item.Kind = TChangeKind::Unchanged;
        }
        if (item.Kind != TChangeKind::Unchanged)
            report.Bytes += archive;
        report.Add(std::move(item));
    });
    oldProject.ForEach([&](const std::string& key, const TPatchItem& entry) {
        if (newProject.Exists(key))
            return;
        report.Add(RemovedItem(entry));
    });
    report.Sort();
    return report;
}

} // namespace korvane
