#pragma once

#include "dialogs/settings/Registry.h"
#include "workers/ArchiveFormat.h"

#include <string>

namespace korvane {

// The three per-user settings, read once when the object is made; each setter writes its
// value at once and ignores failures.
class TPatcherOptions {
public:
    TPatcherOptions(HKEY root, std::string keyPath);

    const std::string& InputDir() const { return FInputDir; }
    const std::string& OutputDir() const { return FOutputDir; }
    int CompressionLevel() const { return FCompressionLevel; }

    void SetInputDir(const std::string& folder);
    void SetOutputDir(const std::string& folder);
    void SetCompressionLevel(int level);

private:
    HKEY FRoot;
    std::string FKeyPath;
    std::string FInputDir;
    std::string FOutputDir;
    int FCompressionLevel = DefaultLevel;
};

// The single settings object, made on first use.
TPatcherOptions& PatcherOptions();
// Destroys it; the main window calls this at the end of the program.
void ReleasePatcherOptions();

} // namespace korvane
