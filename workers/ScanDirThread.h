#pragma once

#include "model/FileItem.h"
#include "model/hashtable.h"
#include "workers/Thread.h"

#include <string>
#include <vector>

namespace korvane {

// A file or folder the scan could not put into the map, and why: a folder or file that
// cannot be read, a path that cannot be followed, a name the index or the client cannot
// hold, a key that another file already holds in other letter case.
struct TScanSkip {
    std::string Path; // full path
    std::string Reason;
};

// Fills Items with one TFileItem per file below BaseFolder (which ends with '/'), keyed by
// the path relative to it with backslashes between levels. One report (path, 0, size) per
// file. Excludes: name masks (case ignored) of entries to leave out; the window passes none.
// ProjectFolder, when it lies inside BaseFolder, is left out with everything in it (when it
// is BaseFolder, nothing is scanned and that is reported). Names are checked against
// EntryNameProblem and against CodePage (the code page of the index, see TCodePage).
class TScanDirThread final : public TCommonThread {
public:
    TScanDirThread(std::string BaseFolder, std::string MaskText, bool Recursive,
                   tStringHash<TFileItem>& Items, TFileProgressEvent OnProgress,
                   std::vector<std::string> Excludes = {}, std::string ProjectFolder = {},
                   std::string CodePage = "utf-8");
    ~TScanDirThread() override;

    const std::string BaseFolder;
    const std::string MaskText;
    const bool Recursive;
    tStringHash<TFileItem>& Items;
    const TFileProgressEvent OnProgress;
    const std::vector<std::string> Excludes;
    const std::string ProjectFolder;
    const std::string CodePage;
    std::vector<TScanSkip> Skipped; // result, read after WaitForCompletion
    // Result: files and folders (path ends with '/') left out by an exclusion mask.
    std::vector<TScanSkip> Excluded;
    // Result: a folder that could not be listed, where the search stopped; empty when the
    // scan saw everything.
    std::string Unlisted;

protected:
    void ExecuteJob() override;
};

} // namespace korvane
