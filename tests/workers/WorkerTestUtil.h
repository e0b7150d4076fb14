#pragma once

#include "workers/Thread.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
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

// Text-like bytes that compress well but not to nothing.
inline std::string SampleBytes(size_t size, uint32_t seed = 1) {
    static const char* const words[] = {
        "patch ", "archive ", "folder ",  "list\n", "lzma ", "vessmoor ", "entry ", "size ",
        "0x5D ",  "crc ",     "korvane ", "build ", "scan ", "worker ",   "tree ",  "\t"};
    std::string s;
    s.reserve(size + 16);
    uint32_t x = seed;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        s += words[x >> 28];
        if ((x & 0xFF) == 0)
            s += static_cast<char>(x >> 8);
    }
    s.resize(size);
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

// Decodes a whole .lzma archive with liblzma; nothing when it is not one, or when bytes
// follow the stream.
inline std::optional<std::string> DecodeArchive(const std::string& archive) {
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK)
        return std::nullopt;
    std::string out;
    std::vector<uint8_t> buf(1 << 16);
    strm.next_in = reinterpret_cast<const uint8_t*>(archive.data());
    strm.avail_in = archive.size();
    lzma_ret ret;
    do {
        strm.next_out = buf.data();
        strm.avail_out = buf.size();
        ret = lzma_code(&strm, LZMA_FINISH);
        out.append(reinterpret_cast<char*>(buf.data()), buf.size() - strm.avail_out);
    } while (ret == LZMA_OK);
    const bool whole = ret == LZMA_STREAM_END && strm.avail_in == 0;
    lzma_end(&strm);
    if (!whole)
        return std::nullopt;
    return out;
}

// Decodes the stream after the 13-byte header as raw LZMA1 of the size the header gives,
// refusing an end marker.
inline std::optional<std::string> DecodeWithoutEndMarker(const std::string& archive) {
    if (archive.size() < 13)
        return std::nullopt;
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i)
        size |= static_cast<uint64_t>(static_cast<uint8_t>(archive[5 + i])) << (8 * i);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr,
                               reinterpret_cast<const uint8_t*>(archive.data()), 5) != LZMA_OK)
        return std::nullopt;
    auto* opt = static_cast<lzma_options_lzma*>(filters[0].options);
    opt->ext_flags = 0;
    lzma_set_ext_size(*opt, size);
    lzma_stream strm = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_raw_decoder(&strm, filters);
    free(opt);
    if (init != LZMA_OK)
        return std::nullopt;
    std::string out(size, '\0');
    strm.next_in = reinterpret_cast<const uint8_t*>(archive.data()) + 13;
    strm.avail_in = archive.size() - 13;
    strm.next_out = reinterpret_cast<uint8_t*>(out.data());
    strm.avail_out = out.size();
    lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
    while (ret == LZMA_OK && strm.avail_in > 0)
        ret = lzma_code(&strm, LZMA_FINISH);
    const bool whole = ret == LZMA_STREAM_END && strm.avail_in == 0 && strm.avail_out == 0;
    lzma_end(&strm);
    if (!whole)
        return std::nullopt;
    return out;
}

// The same archive decoded by the xz command; nothing when xz refuses it.
inline std::optional<std::string> DecodeWithXz(const std::string& path) {
    const std::string out = path + ".xzout";
    const std::string cmd = "xz --format=lzma -dc '" + path + "' > '" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return std::nullopt;
    std::string bytes = ReadFile(out);
    std::remove(out.c_str());
    return bytes;
}

} // namespace korvane::test
