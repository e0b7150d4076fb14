#include "workers/ScanDirThread.h"

#include "workers/FileSearch.h"

#include <sys/stat.h>

#include <memory>

namespace korvane {

TScanDirThread::TScanDirThread(std::string BaseFolder, std::string MaskText, bool Recursive,
                               tStringHash<TFileItem>& Items, TFileProgressEvent OnProgress,
                               std::vector<std::string> Excludes)
    : BaseFolder(std::move(BaseFolder)), MaskText(std::move(MaskText)), Recursive(Recursive),
      Items(Items), OnProgress(std::move(OnProgress)), Excludes(std::move(Excludes)) {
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
    search.Path = base;
    search.Recursive = Recursive;
    search.AnyFile = true;
    search.AllowDirectory = false;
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
        for (char& c : key)
            if (c == '/')
                c = '\\';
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
    if (!search.Search())
        Unlisted = folder;
}

} // namespace korvane
