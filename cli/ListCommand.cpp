/*
 * Prints every entry of a project's index in list order, either as tab-separated lines or as JSON
 * with archive details. A shared-locked session is opened, RowsInListOrder gives the rows, and
 * EntryJson turns each entry into its fields.
 */
#include "cli/CommandTable.h"
#include "cli/Commands.h"
#include "cli/CommonOptions.h"
#include "cli/JsonOutput.h"

#include "model/ListRows.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/hashtable.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>

namespace korvane::cli {

namespace {

TJson EntryJson(const TPatchItem& item) {
    TJson json = TJson::object();
    PutName(json, "name", item.Original().FileName);
    // Original() describes the source file, while the item's own FileName, Size and Checksum
    // describe its archive.
    json["size"] = item.Original().Size;
    json["crc32"] = Hex32(item.Original().Checksum);
    PutName(json, "archive", item.FileName);
    // A negative archive size means the archive is missing on disk, and it is written as null.
    if (item.Size >= 0)
        json["archive_size"] = item.Size;
    else
        json["archive_size"] = nullptr; // missing on disk
    json["archive_crc32"] = Hex32(item.Checksum);
    // missing comes from ArchiveMissing, apart from whether archive_size is known.
    json["missing"] = ArchiveMissing(item);
    // The Ratio % column as a number; null where the column shows no number.
    if (const std::optional<double> ratio = RatioPercent(item))
        json["ratio_percent"] = *ratio;
    else
        json["ratio_percent"] = nullptr;
    return json;
}

} // namespace

int RunList(const TListOptions& options, TConsole& console) {
    // A shared lock is enough because the index is only read.
    TProjectSession session(ExistingFolder(options.Project), TLockMode::Shared, options.Wait,
                            TCodePage(options.CodePage));
    session.Open();
    const std::string& projectDir = session.Folder();

    const auto rows = RowsInListOrder(session.Entries());
    if (options.Json) {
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

TRunner DeclareList(CLI::App& command) {
    auto options = std::make_shared<TListOptions>();
    AddPositional(command, "PROJECT", options->Project, "Project folder");
    AddWait(command, options->Wait);
    AddCodePage(command, options->CodePage);
    AddJson(command, options->Json);
    return [options](TConsole& console) {
        CheckCodePage(options->CodePage);
        return RunList(*options, console);
    };
}

} // namespace korvane::cli
