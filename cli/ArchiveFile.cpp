/*
 * Reads files for the command-line tool. It gives an .lzma-alone archive's 13-byte header, a
 * file's CRC-32, and a streaming decode that yields the unpacked size, its CRC-32 and a readable
 * error. All three open through TReadFile, which owns one descriptor and retries reads interrupted
 * by signals. Data moves in 256 KiB blocks. Both checksum paths start the register at all ones and
 * close it with Crc32Final, so a decoded archive's CRC can be set against a source file's.
 */
#include "cli/ArchiveFile.h"

#include "model/FileUtils.h"
#include "workers/Crc32.h"

#include <lzma.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace korvane::cli {

namespace {

constexpr size_t BufferSize = 256 * 1024;

class TReadFile {
public:
    // A failed open leaves FFd negative; IsOpen reports it, and the destructor then closes
    // nothing.
    explicit TReadFile(const std::string& path) : FFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~TReadFile() {
        if (FFd >= 0)
            ::close(FFd);
    }
    // Copying is deleted so that no two objects close one descriptor.
    TReadFile(const TReadFile&) = delete;
    TReadFile& operator=(const TReadFile&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    // Bytes read, 0 at the end, -1 on a failure (errno kept).
    ssize_t Read(uint8_t* data, size_t count) {
        // A read cut short by a signal (EINTR) is retried. Any other failure returns -1 with errno
        // untouched.
        for (;;) {
            const ssize_t n = ::read(FFd, data, count);
            if (n >= 0 || errno != EINTR)
                return n;
        }
    }

private:
    int FFd;
};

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

// Header layout: byte 0 holds the properties, bytes 1–4 the dictionary size and bytes 5–12 the
// unpacked size, both little-endian. Dictionary bytes 00 00 01 00 give 1 << 16 = 65,536. A file
// shorter than 13 bytes, or a failed read, gives nullopt.
std::optional<TArchiveHeader> ReadArchiveHeader(const std::string& path) {
    TReadFile file(path);
    if (!file.IsOpen())
        return std::nullopt;
    uint8_t b[13];
    size_t got = 0;
    // read may return fewer bytes than asked, so the loop keeps going until all 13 have arrived.
    while (got < sizeof b) {
        const ssize_t n = file.Read(b + got, sizeof b - got);
        if (n <= 0)
            return std::nullopt;
        got += static_cast<size_t>(n);
    }
    TArchiveHeader h;
    h.Properties = b[0];
    for (int i = 0; i < 4; ++i)
        h.DictionarySize |= static_cast<uint32_t>(b[1 + i]) << (8 * i);
    for (int i = 0; i < 8; ++i)
        h.Size |= static_cast<uint64_t>(b[5 + i]) << (8 * i);
    return h;
}

std::optional<uint32_t> FileCrc32(const std::string& path) {
    TReadFile file(path);
    if (!file.IsOpen())
        return std::nullopt;
    std::vector<uint8_t> buffer(BufferSize);
    uint32_t reg = 0xFFFFFFFFu;
    for (;;) {
        const ssize_t n = file.Read(buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return Crc32Final(reg);
        reg = Crc32Update(reg, buffer.data(), n);
    }
}

TDecodeResult DecodeArchive(const std::string& path) {
    TDecodeResult result;
    TReadFile file(path);
    if (!file.IsOpen()) {
        result.Error = "archive cannot be opened: " + SysErrorMessage(errno);
        return result;
    }
    lzma_stream strm = LZMA_STREAM_INIT;
    // UINT64_MAX sets no memory limit on the decoder. A failed setup is reported with the
    // out-of-memory text.
    if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) {
        result.Error = LzmaText(LZMA_MEM_ERROR);
        return result;
    }
    // The guard calls lzma_end on every return after the decoder was set up, errors included.
    struct TEnd {
        lzma_stream& s;
        ~TEnd() { lzma_end(&s); }
    } end{strm};

    std::vector<uint8_t> in(BufferSize), out(BufferSize);
    uint32_t reg = 0xFFFFFFFFu;
    bool eof = false;
    for (;;) {
        // Input is refilled only once the decoder has used it all. After read returns 0, eof stays
        // set and the decoder is told LZMA_FINISH.
        if (strm.avail_in == 0 && !eof) {
            const ssize_t n = file.Read(in.data(), in.size());
            if (n < 0) {
                result.Error = "archive cannot be read: " + SysErrorMessage(errno);
                break;
            }
            eof = n == 0;
            strm.next_in = in.data();
            strm.avail_in = static_cast<size_t>(n);
        }
        strm.next_out = out.data();
        strm.avail_out = out.size();
        const lzma_ret ret = lzma_code(&strm, eof ? LZMA_FINISH : LZMA_RUN);
        const size_t produced = out.size() - strm.avail_out;
        // Size and CRC count each chunk of output before the status is checked. On an error they
        // therefore cover what was decoded so far.
        reg = Crc32Update(reg, out.data(), static_cast<int64_t>(produced));
        result.Size += produced;
        if (ret == LZMA_STREAM_END)
            break;
        if (ret != LZMA_OK) {
            result.Error = LzmaText(ret);
            break;
        }
        // With all input used, finishing asked for and no output made, another pass would make no
        // progress. This is reported as truncation instead.
        if (eof && produced == 0 && strm.avail_in == 0) {
            result.Error = LzmaText(LZMA_BUF_ERROR);
            break;
        }
    }
    // Crc is filled in even when Error is set.
    result.Crc = Crc32Final(reg);
    return result;
}

} // namespace korvane::cli
