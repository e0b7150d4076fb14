#pragma once

#include "cli/CliMain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvane::cli::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "korvane-cli-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern + "/";
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Path of a name below the folder; relative names may use '\\' between levels.
    std::string operator/(std::string relative) const {
        for (char& c : relative)
            if (c == '\\')
                c = '/';
        return FPath + relative;
    }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Bytes that compress somewhat, different for every seed.
inline std::string Content(uint32_t seed, size_t size) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<char>((x >> 24) % 16 + 'a');
    }
    return s;
}

// name ('\\' between levels) -> bytes
using Tree = std::map<std::string, std::string>;

inline void MakeTree(const TempDir& root, const Tree& tree) {
    for (const auto& [name, bytes] : tree)
        WriteFile(root / name, bytes);
}

// The archive files below a folder, by path relative to it, with their bytes.
inline Tree ArchivesBelow(const std::string& folder) {
    Tree result;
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
    return stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec == 978307200;
}

} // namespace korvane::cli::test
