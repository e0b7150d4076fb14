/*
 * Formats a TChangeReport for plan and diff, either as text lines for the changed files plus a
 * totals line, or as JSON items and counts. The report's items and totals are printed as given.
 * The only filtering is that the text lines skip unchanged files.
 */
#include "cli/ChangeReportOutput.h"

#include "model/ReportFormat.h"

#include <cstdio>

namespace korvane::cli {

void PrintChangeLines(const TChangeReport& report, std::ostream& out) {
    for (const TChangeItem& item : report.Items) {
        if (item.Kind == TChangeKind::Unchanged)
            continue;
        char kind[16];
        // The kind name is padded to nine columns plus a space, so "new" and "changed" both put
        // the name at column eleven.
        std::snprintf(kind, sizeof kind, "%-9s ", ChangeKindName(item.Kind));
        out << kind << item.Name;
        if (!item.Reason.empty())
            out << ": " << item.Reason;
        out << '\n';
    }
}

std::string ChangeCounts(const TChangeReport& report) {
    return FormatCount(report.New) + " new, " + FormatCount(report.Changed) + " changed, " +
           FormatCount(report.Unchanged) + " unchanged, " + FormatCount(report.Removed) +
           " removed";
}

TJson ChangeItemsJson(const TChangeReport& report, bool withCompress) {
    TJson items = TJson::array();
    for (const TChangeItem& item : report.Items) {
        TJson json = TJson::object();
        PutName(json, "name", item.Name);
        // Left-out files are named "left_out" and carry no sizes. Other files carry size and
        // archive_size, which is null when the archive size is negative.
        json["state"] = item.Kind == TChangeKind::LeftOut ? "left_out" : ChangeKindName(item.Kind);
        if (item.Kind != TChangeKind::LeftOut) {
            json["size"] = item.Size;
            if (item.ArchiveSize >= 0)
                json["archive_size"] = item.ArchiveSize;
            else
                json["archive_size"] = nullptr;
        }
        if (!item.Reason.empty())
            json["reason"] = item.Reason;
        // compress appears only when asked for, and never for left-out or removed files.
        if (withCompress && item.Kind != TChangeKind::LeftOut && item.Kind != TChangeKind::Removed)
            json["compress"] = item.Compress;
        items.push_back(std::move(json));
    }
    return items;
}

// Unlike the text totals line, the JSON totals include left_out.
TJson ChangeCountsJson(const TChangeReport& report) {
    TJson totals = TJson::object();
    totals["new"] = report.New;
    totals["changed"] = report.Changed;
    totals["unchanged"] = report.Unchanged;
    totals["removed"] = report.Removed;
    totals["left_out"] = report.LeftOut;
    return totals;
}

} // namespace korvane::cli
