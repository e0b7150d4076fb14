/*
 * Opens the project for publishing under a shared session lock and refuses a folder without
 * patchlist.xml. It keeps that file's exact bytes and CRC-32, then reads the index into the
 * session.
 */
#include "publish/PublishSource.h"

#include "model/Crc32.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "publish/FolderFiles.h"
#include "publish/Publish.h"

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
    // Entries points into the session's own table: it stays valid while Session lives, and moving
    // the source moves only the unique_ptr, not the session.
    source.Entries = &source.Session->Entries();
    return source;
}

} // namespace korvane
