#include "workers/ScanDirThread.h"

#include "model/CodePage.h"
#include "model/EntryName.h"
#include "model/FileUtils.h"
#include "workers/FileSearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace korvane {

TScanDirThread::TScanDirThread(std::string BaseFolder, std::string MaskText, bool Recursive,
                               tStringHash<TFileItem>& Items, TFileProgressEvent OnProgress,
                               std::vector<std::string> Excludes, std::string ProjectFolder,
                               const TCodePage& CodePage)
    : BaseFolder(std::move(BaseFolder)), MaskText(std::move(MaskText)), Recursive(Recursive),
      Items(Items), OnProgress(std::move(OnProgress)), Excludes(std::move(Excludes)),
      ProjectFolder(std::move(ProjectFolder)), CodePage(CodePage) {
    Resume();
}

TScanDirThread::~TScanDirThread() {
    Join();
}

void TScanDirThread::ExecuteJob() {
    struct stat st {};
    if (::stat(BaseFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    std::string base = BaseFolder;
    if (base.back() != '/')
        base += '/';

    TFileSearch search;
    if (!ProjectFolder.empty()) {
        search.LeaveOut = TFileSearch::IdOf(ProjectFolder);
        // The index and the archives are never input to themselves.
        if (search.LeaveOut && search.LeaveOut == TFileSearch::IdOf(base)) {
            Skipped.push_back({base, "the input folder is the project folder"});
            return;
        }
    }
    TCodePage codePage(CodePage); // this thread's own converters
    search.OnProblem = [&](const std::string& path, const std::string& reason) {
        // A folder reported here was not listed (whole): files below it may be missing.
        if (Unlisted.empty() && !path.empty() && path.back() == '/')
            Unlisted = path;
        Skipped.push_back({path, reason});
    };
    search.Path = base;
    search.Recursive = Recursive;
    search.AnyFile = true;
    search.AllowDirectory = false;
    search.ReadOnlyAttribute = false; // a build reads its input: readability is checked below
    search.ExcludeMasks = Excludes;
    search.PruneExcluded = true;
    search.Masks.clear();
    const auto pieces = SplitString(';', MaskText);
    search.Masks.assign(pieces.begin() + 1, pieces.end());

    search.OnExcluded = [&](const TFileInformations& info, const std::string& mask) {
        const bool folder = (info.Attr & faDirectory) != 0;
        Excluded.push_back({info.Folder + info.Name + (folder ? "/" : ""),
                            "matches the exclusion pattern " + mask});
    };
    search.OnFileFound = [&](const TFileInformations& info) {
        const std::string path = info.Folder + info.Name;
        std::string key = path.substr(base.size());
        // The index separates levels with backslashes, so a name holding one cannot be
        // told apart from a path.
        if (key.find('\\') != std::string::npos) {
            Skipped.push_back({path, "The name holds a backslash, which the index cannot hold"});
            return;
        }
        key = IndexName(key);
        for (const std::string& why : {EntryNameProblem(key), codePage.Problem(key)})
            if (!why.empty()) {
                Skipped.push_back({path, why});
                return;
            }
        // Found but not readable: the build would only fail later.
        if (::access(path.c_str(), R_OK) != 0) {
            Skipped.push_back({path, "the file cannot be read: " + SysErrorMessage(errno)});
            return;
        }
        // Keys ignore letter case; a second file under the same key would be lost.
        if (const TFileItem* other = Items.Get(key)) {
            Skipped.push_back({path, "Another file has the same name apart from letter case: " +
                                         other->FileName});
            return;
        }
        auto item = std::make_unique<TFileItem>();
        item->FileName = key;
        item->Size = info.Size;
        Items.Put(key, item.get());
        item.release(); // the map owns it now
        if (OnProgress)
            OnProgress(path, 0, info.Size);
    };
    std::string folder;
    search.OnFolder = [&](const std::string& path) { folder = path; };
    if (!search.Search() && Unlisted.empty())
        Unlisted = folder;
}

} // namespace korvane
