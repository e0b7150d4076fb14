#pragma once

#include "model/CodePage.h"
#include "model/LeftOut.h"
#include "model/PatchItem.h"
#include "model/hashtable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvane {

// The problems of one entry, in the order they were found.
struct TEntryProblems {
    std::string Name; // the original's relative name
    std::vector<std::string> Problems;
};

// What a check of a project found. Entries appear in list order, names with backslashes.
struct TVerifyReport {
    size_t Checked = 0;                  // entries
    std::vector<TEntryProblems> Entries; // only those with problems
    std::vector<std::string> NotInList;  // input files no entry lists (with an input folder)
    std::vector<TLeftOut> LeftOut;       // input files the scan could not take
    std::vector<std::string> Unlisted;   // files in the project no entry lists

    // Unlisted files in the project count only when strict.
    bool Passed(bool strict) const {
        return Entries.empty() && NotInList.empty() && LeftOut.empty() &&
               (!strict || Unlisted.empty());
    }
};

// Progress and stopping. Start and Tick come on the calling thread, Read and EntryDone on any
// thread. Stop is also asked within a large archive, so that a stop comes soon.
struct TVerifyHooks {
    std::function<void(int64_t entries, int64_t archiveBytes)> Start;
    // Archive bytes as they are checked; an entry's add up to its archive size once it is done.
    std::function<void(int64_t bytes)> Read;
    std::function<void(int64_t archiveBytes)> EntryDone;
    std::function<void()> Tick;
    std::function<bool()> Stop; // true: check no further entry
};

struct TVerifySettings {
    std::string InputDir; // ends with '/'; empty: the originals are not compared
    int Jobs = 1;
    TCodePage CodePage{TCodePage::Default}; // of the names in the index
    std::vector<std::string> Excludes;      // input files and folders left out, as the build's
    bool FindUnlisted = true; // look for project files no entry lists (not for a part of one)
    std::function<bool(const TPatchItem&)> Only; // when set, the entries to check
    // How an archive is checked: decoded (everything), or only its CRC-32 and header.
    enum class TArchives { Decode, Crc } Archives = TArchives::Decode;
};

// Checks every entry's name and archive (and, with an input folder, its original) on
// settings.Jobs threads, then looks for files no entry lists. The caller holds the project's
// lock and has loaded its entries; projectDir ends with '/'.
TVerifyReport VerifyProject(const std::string& projectDir, const tStringHash<TPatchItem>& entries,
                            const TVerifySettings& settings, const TVerifyHooks& hooks = {});

// The original's problems: missing, another size or another CRC-32.
std::vector<std::string> CheckOriginal(const std::string& inputDir, const TPatchItem& entry);

} // namespace korvane
