#pragma once

#include "cli/Commands.h"
#include "cli/JsonOutput.h"

#include "model/ChangeReport.h"

namespace korvane::cli {

// Lines for plan and diff: one per file that is not unchanged ("new       NAME",
// "changed   NAME: reason", ...), in row order.
void PrintChangeLines(const TChangeReport& report, std::ostream& out);

// The totals line: "12 new, 3 changed, 4,210 unchanged, 1 removed".
std::string ChangeCounts(const TChangeReport& report);

// Every item as a JSON array, and the counts as an object.
TJson ChangeItemsJson(const TChangeReport& report, bool withCompress);
TJson ChangeCountsJson(const TChangeReport& report);

} // namespace korvane::cli
