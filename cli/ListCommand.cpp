#include "cli/Commands.h"
#include "cli/JsonOutput.h"

#include "model/ListRows.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/hashtable.h"

#include <cmath>

namespace korvane::cli {

namespace {

TJson EntryJson(const TPatchItem& item) {
    TJson json = TJson::object();
    PutName(json, "name", item.Original().FileName);
    json["size"] = item.Original().Size;
    json["crc32"] = Hex32(item.Original().Checksum);
    PutName(json, "archive", item.FileName);
    if (item.Size >= 0)
        json["archive_size"] = item.Size;
    else
        json["archive_size"] = nullptr; // missing on disk
    json["archive_crc32"] = Hex32(item.Checksum);
    // The Ratio % column as a number, rounded to its two decimals.
    const double ratio = item.Original().Size > 0 ? 100.0 * static_cast<double>(item.Size) /
                                                        static_cast<double>(item.Original().Size)
                                                  : 100.0;
    json["ratio_percent"] = std::round(ratio * 100.0) / 100.0;
    return json;
}

} // namespace

int RunList(const std::string& project, TConsole& console, bool wait, bool json,
            const std::string& codePage) {
    TProjectSession session(ExistingFolder(project), TLockMode::Shared, wait, TCodePage(codePage));
    session.Open();
    const std::string& projectDir = session.Folder();

    const auto rows = RowsInListOrder(session.Entries());
    if (json) {
        TJson document = JsonDocument("list");
        PutName(document, "project", projectDir);
        TJson entries = TJson::array();
        for (const TPatchItem* item : rows)
            entries.push_back(EntryJson(*item));
        document["entries"] = std::move(entries);
        PrintJson(console.Out, document);
        return ExitOk;
    }
    for (const TPatchItem* item : rows)
        console.Out << item->Original().FileName << '\t' << FormatFileSize(item->Original().Size)
                    << '\t' << FormatRatio(*item) << '\n';
    return ExitOk;
}

} // namespace korvane::cli
