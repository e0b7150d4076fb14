#pragma once

#include "dialogs/settings/Registry.h"
#include "workers/ArchiveFormat.h"

#include <string>

namespace korvane {

// The per-user settings, read once when the object is made; each setter writes its
// value at once and ignores failures.
class TPatcherOptions {
public:
    TPatcherOptions(HKEY root, std::string keyPath);

    const std::string& InputDir() const { return FInputDir; }
    const std::string& OutputDir() const { return FOutputDir; }
    int CompressionLevel() const { return FCompressionLevel; }
    // Code page of the names in patchlist.xml (see TCodePage); a stored name that the
    // system does not know reads as the default.
    const std::string& CodePage() const { return FCodePage; }

    void SetInputDir(const std::string& folder);
    void SetOutputDir(const std::string& folder);
    void SetCompressionLevel(int level);
    void SetCodePage(const std::string& name);

private:
    HKEY FRoot;
    std::string FKeyPath;
    std::string FInputDir;
    std::string FOutputDir;
    int FCompressionLevel = DefaultLevel;
    std::string FCodePage;
};

// The single settings object, made on first use.
TPatcherOptions& PatcherOptions();
// Destroys it; the main window calls this at the end of the program.
void ReleasePatcherOptions();

} // namespace korvane
