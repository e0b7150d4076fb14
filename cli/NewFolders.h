#pragma once

#include "model/FileItem.h"

#include <set>
#include <string>
#include <vector>

namespace korvane::cli {

// The folders of the project that a build's archives need and that are not there yet. A
// build makes them as it goes; whatever ends it (a stop, files that failed), those left
// empty are removed again, deepest first, so that a stopped build leaves no empty folders.
class TNewFolders {
public:
    TNewFolders(const std::string& projectDir, const std::vector<TFileItem*>& items);
    ~TNewFolders();
    TNewFolders(const TNewFolders&) = delete;
    TNewFolders& operator=(const TNewFolders&) = delete;

private:
    std::set<std::string> FFolders;
};

} // namespace korvane::cli
