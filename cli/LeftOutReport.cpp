#include "cli/LeftOutReport.h"

#include "cli/ErrorPrefix.h"
#include "model/ListRows.h"
#include "model/ReportFormat.h"
#include "workers/InputScan.h"

#include <algorithm>

#include <map>
#include <utility>

namespace korvane::cli {

namespace {

// The folder a name lies in, with its trailing '\\'; empty at the top.
std::string FolderOf(std::string name) {
    if (!name.empty() && name.back() == '\\')
        name.pop_back();
    const size_t slash = name.rfind('\\');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// "the name cannot be used on Windows" said of many: "27 names cannot be used on Windows".
std::string Many(size_t count, const std::string& reason) {
    const std::string number = FormatCount(static_cast<int64_t>(count));
    for (const char* what : {"name", "file", "folder", "link"}) {
        const std::string prefix = std::string("the ") + what + " ";
        if (reason.compare(0, prefix.size(), prefix) == 0)
            return number + " " + what + "s " + reason.substr(prefix.size());
    }
    return number + " names: " + reason;
}

} // namespace

std::string LeftOutName(const std::string& inputDir, const std::string& path) {
    std::string name = RelativeInputName(inputDir, path);
    return name.empty() ? inputDir : name;
}

void ReportLeftOut(const std::vector<TLeftOutName>& names, const TConsole& console) {
    // In list's order, whatever order the scan found them in.
    std::vector<const TLeftOutName*> sorted;
    for (const auto& n : names)
        sorted.push_back(&n);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b) { return RowCaptionLess(a->Name, b->Name); });
    std::vector<std::pair<std::string, std::string>> order; // groups as they first appear
    std::map<std::pair<std::string, std::string>, std::vector<const TLeftOutName*>> groups;
    for (const TLeftOutName* name : sorted) {
        const TLeftOutName& n = *name;
        auto key = std::make_pair(FolderOf(n.Name), n.Reason);
        auto& group = groups[key];
        if (group.empty())
            order.push_back(key);
        group.push_back(name);
    }
    for (const auto& key : order) {
        const auto& group = groups[key];
        if (group.size() == 1 || console.Verbose) {
            for (const TLeftOutName* n : group)
                ErrorLine(console.Err) << n->Name << ": " << n->Reason << '\n';
            continue;
        }
        ErrorLine(console.Err) << key.first << (key.first.empty() ? "" : ": ")
                               << Many(group.size(), key.second) << '\n';
    }
}

} // namespace korvane::cli
