// Files for tests: temporary folders, writing and reading, sample data, the zlib CRC-32 the
// client checks with, and decoding archives the way other tools do. Used by every test area.
#pragma once

#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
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
        namespace fs = std::filesystem;
        std::error_code ec;
        // A test may leave a folder write-protected; its content must still go.
        fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(FPath, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(FPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return FPath; } // ends with '/'
    // Path of a name below the folder; project names may use '\\' between levels.
    std::string operator/(std::string relative) const {
        for (char& c : relative)
            if (c == '\\')
                c = '/';
        return FPath + relative;
    }

private:
    std::string FPath;
};

// Writes a whole file, making its folders.
inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sixteen letters in a random order: compresses to about half, and every byte depends on the
// seed, so two seeds of one size always differ.
inline std::string SampleBytes(size_t size, uint32_t seed = 1) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<char>((x >> 24) % 16 + 'a');
    }
    return s;
}

// CRC-32 by zlib, an implementation independent of ours.
inline uint32_t ZlibCrc(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Decodes a whole .lzma archive with liblzma's own decoder; nothing when it is not one, or
// when bytes follow the stream.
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

// The same archive decoded by the xz command; nothing when xz refuses it. The path is the
// test's own temporary file.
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
