// The record of archives built in place: its bytes, its writing, and the undo it stands for.

#include "model/PlacedRecord.h"

#include "model/DeleteEntries.h"
#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/FsTrace.h"
#include "model/Journal.h"

#include <set>
#include <string_view>
#include <unistd.h>

namespace korvane {

namespace {

constexpr std::string_view PlacedMagic{"KORVANE-PLACED-1\0", 17};
constexpr const char* PlacedRecordName = "placed";

} // namespace

void RecordPlaced(const std::string& folder, const std::string& staging,
                  const std::vector<std::string>& names) {
    const std::string path = folder + staging;
    WriteNewFile(path + "/" + PlacedRecordName, EncodeFields(PlacedMagic, names),
                 path + "/" + PlacedRecordName, 0);
    FlushFolder(path);
    FlushFolder(folder);
}

void UndoPlaced(const std::string& folder, const std::string& staging) {
    const std::string path = folder + staging + "/" + PlacedRecordName;
    std::string text;
    try {
        if (PathExists(path))
            text = ReadRegularFile(path, TLinks::Refuse);
    } catch (const Exception&) {
    }
    const auto names = DecodeFields(text, PlacedMagic); // none when torn: nothing was placed
    if (!names)
        return;
    std::set<std::string> changed;
    for (const auto name : *names) // names that lead outside the project are refused there
        if (std::string dir = DeleteArchiveFile(folder, std::string(name)); !dir.empty())
            changed.insert(WithoutSlash(std::move(dir)));
    FlushFolders(folder, changed);
}

void DropPlacedRecord(const std::string& folder, const std::string& staging) {
    const std::string path = folder + staging + "/" + PlacedRecordName;
    if (!InsideProject(folder, staging) || ::unlink(path.c_str()) != 0)
        return;
    TraceFs(TFsStep::Remove, path);
    FlushFolder(folder + staging);
}

} // namespace korvane
