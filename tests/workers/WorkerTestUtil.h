#pragma once

#include "workers/Thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace korvane::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern + "/";
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return FPath; } // ends with '/'
    std::string operator/(const std::string& name) const { return FPath + name; }

private:
    std::string FPath;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that compress a little but not to nothing.
inline std::string SampleBytes(size_t size, uint32_t seed = 1) {
    std::string s(size, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>((i % 7 == 0) ? (x >> 24) : ('a' + (x >> 28)));
    }
    return s;
}

struct Report {
    std::string FileName;
    int64_t Position;
    int64_t Total;
    bool operator==(const Report&) const = default;
};

inline void PrintTo(const Report& r, std::ostream* os) {
    *os << "(" << r.FileName << ", " << r.Position << ", " << r.Total << ")";
}

// Collects reports; answers Answer to each.
class Recorder {
public:
    explicit Recorder(bool answer = true) : FAnswer(answer) {}
    TFileProgressEvent Event() {
        return [this](const std::string& f, int64_t p, int64_t t) {
            std::lock_guard lock(FMutex);
            FReports.push_back({f, p, t});
            return FAnswer;
        };
    }
    std::vector<Report> Reports() const {
        std::lock_guard lock(FMutex);
        return FReports;
    }

private:
    mutable std::mutex FMutex;
    std::vector<Report> FReports;
    bool FAnswer;
};

} // namespace korvane::test
