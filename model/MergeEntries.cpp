/*
 * Keeps archive files in step with entries that are replaced. CopyProject gives a change its own
 * entries to work on. MergeEntries moves a build's entries into the project, and
 * ArchivesLeftBehind compares a whole new project with the old one. Both return the archive names
 * that no entry lists any more, and both ask OtherFile first, so a name that differs only in
 * letter case but opens the same file is kept.
 */
#include "model/MergeEntries.h"

#include "model/FileUtils.h"

#include <filesystem>
#include <memory>

namespace korvane {

namespace {

// An archive under another name that is still the same file (letter case on a file system
// that ignores it) must not be deleted with the old name.
bool OtherFile(const std::string& folder, const std::string& a, const std::string& b) {
    // With an error code, equivalent does not throw; on an error, such as a missing file, it gives
    // false, so the old name counts as another file.
    std::error_code error;
    return a != b &&
           !std::filesystem::equivalent(folder + NativeName(a), folder + NativeName(b), error);
}

} // namespace

ItemMapPtr<TPatchItem> CopyProject(const tStringHash<TPatchItem>& project) {
    auto copy = NewItemMap<TPatchItem>();
    project.ForEach([&](const std::string& key, const TPatchItem& item) {
        // Each copy gets its own original through the constructor; the archive fields are copied
        // one by one.
        auto entry = std::make_unique<TPatchItem>(item.Original());
        entry->FileName = item.FileName;
        entry->Checksum = item.Checksum;
        entry->Size = item.Size;
        copy->Put(key, entry.release());
    });
    return copy;
}

std::vector<std::string> MergeEntries(tStringHash<TPatchItem>& project,
                                      tStringHash<TPatchItem>& newMap,
                                      const std::string& projectFolder) {
    std::vector<std::string> orphaned;
    auto it = newMap.GetIterator();
    while (TPatchItem* item = it->CurrentObject()) {
        const std::string key = it->CurrentKey();
        if (TPatchItem* previous = project.Get(key)) {
            // The replaced entry is destroyed when this block ends, after its FileName has been
            // read.
            std::unique_ptr<TPatchItem> destroyed(previous);
            if (OtherFile(projectFolder, previous->FileName, item->FileName))
                orphaned.push_back(previous->FileName);
        }
        project.Put(key, item);
        // The project now owns the item, so newMap lets go of it; this is how newMap ends empty.
        it->RemoveCurrent();
        it->Next();
    }
    return orphaned;
}

std::vector<std::string> ArchivesLeftBehind(const tStringHash<TPatchItem>& oldProject,
                                            const tStringHash<TPatchItem>& newProject,
                                            const std::string& projectFolder) {
    std::vector<std::string> left;
    oldProject.ForEach([&](const std::string& key, const TPatchItem& old) {
        const TPatchItem* now = newProject.Get(key);
        // An archive is left behind when its key is gone, or when the key now names a different
        // file.
        if (!now || OtherFile(projectFolder, old.FileName, now->FileName))
            left.push_back(old.FileName);
    });
    return left;
}

} // namespace korvane
