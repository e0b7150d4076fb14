#pragma once

#include "model/CodePage.h"
#include "model/FileItem.h"
#include "model/LeftOut.h"
#include "model/hashtable.h"
#include "workers/Thread.h"

#include <string>
#include <vector>

namespace korvane {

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
                   std::vector<std::string> Excludes, std::string ProjectFolder,
                   const TCodePage& CodePage);
    ~TScanDirThread() override;

    const std::string BaseFolder;
    const std::string MaskText;
    const bool Recursive;
    tStringHash<TFileItem>& Items;
    const TFileProgressEvent OnProgress;
    const std::vector<std::string> Excludes;
    const std::string ProjectFolder;
    const TCodePage CodePage;      // copied by the scan thread, which converts with its own
    std::vector<TLeftOut> Skipped; // result, read after WaitForCompletion
    // Result: files and folders (path ends with '/') left out by an exclusion mask.
    std::vector<TLeftOut> Excluded;
    // Result: a folder that could not be listed, where the search stopped; empty when the
    // scan saw everything.
    std::string Unlisted;

protected:
    void ExecuteJob() override;
};

} // namespace korvane
