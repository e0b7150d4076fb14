/*
 * Shared helpers for the command-line tests. They build input trees in temporary folders and
 * collect the ".lzma" archives below a project keyed by relative path. They run the command line
 * in process and capture its standard output and standard error. They also stamp a file's
 * modification time so that a later rewrite can be seen. Age and IsAged work as a pair on the same
 * fixed timestamp.
 */
#pragma once

#include "cli/CliMain.h"
#include "common/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvane::cli::test {

namespace fs = std::filesystem;

using korvane::test::ReadFile;
using korvane::test::SampleBytes;
using korvane::test::TempDir;
using korvane::test::WriteFile;

// name ('\\' between levels) -> bytes
using Tree = std::map<std::string, std::string>;

inline void MakeTree(const TempDir& root, const Tree& tree) {
    for (const auto& [name, bytes] : tree)
        WriteFile(root / name, bytes);
}

// The archive files below a folder, by path relative to it, with their bytes.
inline Tree ArchivesBelow(const std::string& folder) {
    Tree result;
    // Keys are paths relative to folder, so the archives of one project can be compared across two
    // moments.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".lzma")
            result[fs::relative(e.path(), folder).string()] = ReadFile(e.path().string());
    return result;
}

struct CliResult {
    int Status;
    std::string Out;
    std::string Err;
};

inline CliResult Cli(std::vector<std::string> args) {
    // A program name is put in as argv[0] and argv ends with a null pointer; the strings stay
    // owned by args, which outlives the call.
    args.insert(args.begin(), "korvane-cli");
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    const int status = RunCli(static_cast<int>(args.size()), argv.data(), out, err, false);
    return {status, out.str(), err.str()};
}

// Sets a file's modification time far into the past, so that any rewrite shows.
inline void Age(const std::string& path) {
    struct timespec times[2] = {{978307200, 0}, {978307200, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline bool IsAged(const std::string& path) {
    struct stat st {};
    // True only when stat succeeds and the seconds still equal the value Age wrote; a missing file
    // reads as not aged.
    return stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec == 978307200;
}

} // namespace korvane::cli::test
