#include "workers/ArchiveFile.h"

#include "model/Exception.h"
#include "workers/ChecksumFile.h"
#include "workers/Crc32.h"
#include "workers/SourceFile.h"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace korvane {

namespace {

constexpr size_t BufferSize = 256 * 1024;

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

const char* LzmaText(lzma_ret ret) {
    switch (ret) {
    case LZMA_MEM_ERROR:
        return "out of memory while decoding";
    case LZMA_FORMAT_ERROR:
    case LZMA_OPTIONS_ERROR:
        return "archive header is not an LZMA header";
    case LZMA_DATA_ERROR:
        return "archive data is corrupt";
    case LZMA_BUF_ERROR:
        return "archive is truncated";
    default:
        return "archive cannot be decoded";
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

TDecodeResult DecodeArchive(const std::string& path) {
    TDecodeResult result;
    std::string why;
    const auto file = OpenSource(path, &why);
    if (!file) {
        result.Error = why;
        return result;
    }
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) {
        result.Error = LzmaText(LZMA_MEM_ERROR);
        return result;
    }
    struct TEnd {
        lzma_stream& s;
        ~TEnd() { lzma_end(&s); }
    } end{strm};

    std::vector<uint8_t> in(BufferSize), out(BufferSize);
    uint32_t reg = 0xFFFFFFFFu;
    int64_t rest = file->Size();
    bool eof = false;
    for (;;) {
        if (strm.avail_in == 0 && !eof) {
            const int64_t n = std::min<int64_t>(rest, static_cast<int64_t>(in.size()));
            try {
                file->ReadExactly(in.data(), n);
            } catch (const Exception& e) {
                result.Error = e.what();
                break;
            }
            rest -= n;
            eof = n == 0;
            strm.next_in = in.data();
            strm.avail_in = static_cast<size_t>(n);
        }
        strm.next_out = out.data();
        strm.avail_out = out.size();
        const lzma_ret ret = lzma_code(&strm, eof ? LZMA_FINISH : LZMA_RUN);
        const size_t produced = out.size() - strm.avail_out;
        reg = Crc32Update(reg, out.data(), static_cast<int64_t>(produced));
        result.Size += produced;
        if (ret == LZMA_STREAM_END)
            break;
        if (ret != LZMA_OK) {
            result.Error = LzmaText(ret);
            break;
        }
        if (eof && produced == 0 && strm.avail_in == 0) {
            result.Error = LzmaText(LZMA_BUF_ERROR);
            break;
        }
    }
    result.Crc = Crc32Final(reg);
    return result;
}

} // namespace korvane
