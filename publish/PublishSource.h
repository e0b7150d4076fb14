#pragma once

#include "model/PatchItem.h"
#include "model/ProjectSession.h"
#include "model/hashtable.h"
#include "workers/VerifyProject.h"

#include <cstdint>
#include <memory>
#include <string>

namespace korvane {

struct TPublishOptions;

// The project as it is published: open as a reader, so that no build changes it while it is
// copied, checked, and its index read once.
struct TPublishSource {
    std::unique_ptr<TProjectSession> Session;
    std::string Dir;        // ends with '/'
    std::string IndexBytes; // patchlist.xml as clients will read it
    uint32_t IndexCrc = 0;
    tStringHash<TPatchItem>* Entries = nullptr; // the session's
};

// Locks the project and reads its index; the archives are checked by the publish, once it
// knows which go out. Raises EPublishRefused when the folder holds no index.
TPublishSource OpenPublishSource(const TPublishOptions& options);

} // namespace korvane
