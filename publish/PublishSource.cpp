#include "publish/PublishSource.h"

#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "publish/FolderFiles.h"
#include "publish/Publish.h"
#include "workers/VerifyProject.h"

namespace korvane {

TPublishSource OpenPublishSource(const TPublishOptions& options) {
    TPublishSource source;
    source.Session = std::make_unique<TProjectSession>(options.Project, TLockMode::Shared,
                                                       options.Wait, options.CodePage);
    source.Dir = source.Session->Folder();
    if (!source.Session->HasIndex())
        throw EPublishRefused("\"" + source.Dir + "\" holds no " + PatchListName);
    source.IndexBytes = ReadRegularFile(source.Dir + PatchListName, TLinks::Refuse);
    source.IndexCrc = BytesCrc32(source.IndexBytes);
    source.Session->ReadIndex();
    source.Entries = &source.Session->Entries();
    return source;
}

void VerifyPublishSource(const TPublishSource& source, const TPublishOptions& options,
                         const TVerifyHooks& check) {
    TVerifySettings settings;
    settings.Jobs = options.Jobs;
    settings.CodePage = options.CodePage;
    settings.FindUnlisted = false;
    TVerifyReport report = VerifyProject(source.Dir, *source.Entries, settings, check);
    if (check.Stop && check.Stop()) // a part of a check must not go live
        throw EPublishRefused("stopped while the project was checked; nothing was published");
    if (!report.Entries.empty())
        throw EPublishVerify(std::move(report.Entries));
}

} // namespace korvane
