#include "cli/NewFolders.h"

#include "model/FileUtils.h"

#include <unistd.h>

namespace korvane::cli {

TNewFolders::TNewFolders(const std::string& projectDir, const std::vector<TFileItem*>& items) {
    std::set<std::string> seen;
    for (const TFileItem* item : items) {
        std::string folder = ExtractFileDir(projectDir + NativeName(item->FileName));
        while (folder.size() >= projectDir.size() && seen.insert(folder).second &&
               !DirectoryExists(folder)) {
            FFolders.insert(folder);
            folder = ExtractFileDir(folder);
        }
    }
}

TNewFolders::~TNewFolders() {
    // Longer paths first: a folder's sub-folders go before it. rmdir takes only empty ones.
    for (auto it = FFolders.rbegin(); it != FFolders.rend(); ++it)
        ::rmdir(it->c_str());
}

} // namespace korvane::cli
