#include "workers/ArchiveFile.h"

#include "model/Exception.h"
#include "workers/ChecksumFile.h"
#include "workers/SourceFile.h"

#include <array>
#include <memory>

namespace korvane {

namespace {

// The workers' reader: regular files only, so a FIFO in a project or input folder cannot
// hang the command. Nothing when the file cannot be opened.
std::unique_ptr<TSourceFile> OpenSource(const std::string& path, std::string* why = nullptr) {
    try {
        return std::make_unique<TSourceFile>(path);
    } catch (const Exception& e) {
        if (why)
            *why = e.what();
        return nullptr;
    }
}

} // namespace

std::optional<TArchiveHeader> ReadArchiveHeader(const std::string& path) {
    const auto file = OpenSource(path);
    std::array<uint8_t, ArchiveHeaderSize> b;
    if (!file || file->Size() < static_cast<int64_t>(b.size()))
        return std::nullopt;
    try {
        file->ReadExactly(b.data(), b.size());
    } catch (const Exception&) {
        return std::nullopt;
    }
    return DecodeArchiveHeader(b);
}

std::optional<uint32_t> FileCrc32(const std::string& path) {
    uint32_t crc = 0;
    try {
        ChecksumFile(path, {}, crc);
    } catch (const Exception&) {
        return std::nullopt;
    }
    return crc;
}

} // namespace korvane
