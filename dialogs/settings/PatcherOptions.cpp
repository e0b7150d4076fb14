/*
 * Loads the per-user patcher settings from the registry-style store once, when TPatcherOptions is
 * constructed, and writes each setting back as soon as its setter runs. Every setting is a string
 * value under the constructor's key path; the compression level is stored as decimal text and
 * parsed back strictly. PatcherOptions() creates the one shared object on first call and
 * ReleasePatcherOptions() destroys it.
 */
#include "dialogs/settings/PatcherOptions.h"

#include "model/CodePage.h"

#include <charconv>
#include <memory>

namespace korvane {

namespace {

// Each name starts with a backslash so that key path plus name forms a value path: key path "A\B\"
// gives "A\B\\InputDir", split at its last backslash into key "A\B\" (one trailing backslash is
// tolerated) and name InputDir.
constexpr const char* kInputDir = "\\InputDir";
constexpr const char* kOutputDir = "\\OutputDir";
constexpr const char* kCompressionLevel = "\\CompressionLevel";
constexpr const char* kCodePage = "\\CodePage";

// Building a TCodePage is the test; any std::exception it throws means the name is unknown.
bool KnownCodePage(const std::string& name) {
    try {
        TCodePage check(name);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The whole text as a decimal integer with an optional sign; nothing else is a number.
bool ParseLevel(const std::string& text, int& level) {
    // std::from_chars takes a leading '-' but not '+', so one '+' is stripped here and "+-"
    // refused: "+7" gives 7 and "-3" gives -3, while " 7" or "7x" fail and leave level unchanged.
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') {
            return false;
        }
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last) {
        return false;
    }
    level = value;
    return true;
}

// An empty folder stays empty: a lone '/' would send the next folder picker, and a build
// confirmed from it, to the root of the file system.
std::string WithDelimiter(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') {
        return folder;
    }
    return folder + '/';
}

std::unique_ptr<TPatcherOptions> gOptions;

} // namespace

TPatcherOptions::TPatcherOptions(HKEY root, std::string keyPath)
    : FRoot(root), FKeyPath(std::move(keyPath)) {
    RegReadString(FRoot, FKeyPath + kInputDir, FInputDir);
    RegReadString(FRoot, FKeyPath + kOutputDir, FOutputDir);
    std::string level;
    if (RegReadString(FRoot, FKeyPath + kCompressionLevel, level)) {
        // A missing or unparsable value leaves FCompressionLevel at DefaultLevel; missing folders
        // read as empty because RegReadString clears its output on failure.
        ParseLevel(level, FCompressionLevel);
    }
    if (!RegReadString(FRoot, FKeyPath + kCodePage, FCodePage) || !KnownCodePage(FCodePage)) {
        FCodePage = TCodePage::Default;
    }
}

void TPatcherOptions::SetInputDir(const std::string& folder) {
    FInputDir = WithDelimiter(folder);
    RegWriteString(FRoot, FKeyPath + kInputDir, FInputDir);
}

void TPatcherOptions::SetOutputDir(const std::string& folder) {
    FOutputDir = WithDelimiter(folder);
    RegWriteString(FRoot, FKeyPath + kOutputDir, FOutputDir);
}

void TPatcherOptions::SetCompressionLevel(int level) {
    FCompressionLevel = level;
    RegWriteString(FRoot, FKeyPath + kCompressionLevel, std::to_string(level));
}

void TPatcherOptions::SetCodePage(const std::string& name) {
    FCodePage = name;
    RegWriteString(FRoot, FKeyPath + kCodePage, FCodePage);
}

TPatcherOptions& PatcherOptions() {
    if (!gOptions) {
        gOptions =
            std::make_unique<TPatcherOptions>(HKEY_CURRENT_USER, "Software\\Orrindale\\Korvane\\");
    }
    return *gOptions;
}

void ReleasePatcherOptions() {
    // The next PatcherOptions() call builds a new object, which reads the store again.
    gOptions.reset();
}

} // namespace korvane
