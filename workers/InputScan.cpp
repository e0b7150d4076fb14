/*
 * Scans an input folder into a file map with a TScanDirThread, keeps its lists of skipped,
 * excluded and unlisted entries, decides whether an unlisted folder still needs reporting, and
 * turns input paths into index names.
 */
#include "workers/InputScan.h"

#include "model/FileUtils.h"

namespace korvane {

TInputScan ScanInput(const std::string& inputDir, const std::vector<std::string>& excludes,
                     const std::string& projectFolder, const TCodePage& codePage) {
    TInputScan scan;
    {
        TScanDirThread worker(
            inputDir, "*", true, *scan.Map,
            [](const std::string&, int64_t, int64_t) { return true; }, excludes, projectFolder,
            codePage);
        worker.WaitForCompletion();
        scan.Skipped = worker.Skipped;
        scan.Excluded = worker.Excluded;
        scan.Unlisted = worker.Unlisted;
    }
    // Keys are gathered first and the items fetched afterwards, so Items follows the map's ForEach
    // order.
    std::vector<std::string> keys;
    keys.reserve(scan.Map->Count());
    scan.Map->ForEach([&](const std::string& key, const TFileItem&) { keys.push_back(key); });
    for (const auto& key : keys)
        scan.Items.push_back(scan.Map->Get(key));
    return scan;
}

bool UnlistedNeedsReport(const TInputScan& scan) {
    if (scan.Unlisted.empty())
        return false;
    // Both sides get a trailing delimiter, so a folder written with or without one compares equal;
    // no report is needed when it already appears among Skipped.
    const std::string folder = IncludeTrailingPathDelimiter(scan.Unlisted);
    for (const TLeftOut& skip : scan.Skipped)
        if (IncludeTrailingPathDelimiter(skip.Path) == folder)
            return false;
    return true;
}

std::string RelativeInputName(const std::string& inputDir, const std::string& path) {
    // A path that does not start with inputDir goes to IndexName whole.
    return IndexName(path.compare(0, inputDir.size(), inputDir) == 0
                         ? std::string_view(path).substr(inputDir.size())
                         : std::string_view(path));
}

} // namespace korvane
