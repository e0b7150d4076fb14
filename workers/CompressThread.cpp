#include "workers/CompressThread.h"

#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "workers/SourceFile.h"

#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace korvane {

const TCompressionPreset CompressionPresets[6] = {
    {0, 0, 0, 0},         // there is no preset 0
    {0, 32768, 32, 0},    // Fast
    {1, 2097152, 32, 1},  // Normal
    {1, 8388608, 64, 1},  // Max
    {1, 33554432, 64, 1}, // Ultra
    {1, 67108864, 64, 1}, // Ultra64
};

namespace {

constexpr size_t BufferSize = 65536;

// The archive being written: removed unless Commit() succeeds, so that a failed job never
// leaves a file that looks like a real archive.
class TArchiveFile {
public:
    explicit TArchiveFile(const std::string& path)
        : FPath(path), FFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
        if (!FFd.Valid())
            throw EFCreateError(CannotCreateMessage(path, errno));
    }
    ~TArchiveFile() {
        if (FFd.Valid()) {
            FFd.Close();
            ::unlink(FPath.c_str());
        }
    }
    TArchiveFile(const TArchiveFile&) = delete;
    TArchiveFile& operator=(const TArchiveFile&) = delete;

    void Write(const uint8_t* data, size_t count) {
        WriteAll(FFd.Get(), {reinterpret_cast<const char*>(data), count}, FPath);
    }
    void Commit() {
        if (!FFd.Close()) {
            const int error = errno;
            ::unlink(FPath.c_str());
            throw EWriteError(CannotWriteMessage(FPath, error));
        }
    }

private:
    std::string FPath;
    TFd FFd;
};

class TEncoder {
public:
    ~TEncoder() { lzma_end(&Stream); }
    lzma_stream Stream = LZMA_STREAM_INIT;
};

std::string LzmaErrorText(lzma_ret ret) {
    switch (ret) {
    case LZMA_MEM_ERROR:
        return "Out of memory";
    case LZMA_OPTIONS_ERROR:
        return "Unsupported compression settings";
    default:
        return "Compression failed (liblzma error " + std::to_string(static_cast<int>(ret)) + ")";
    }
}

} // namespace

TCompressThread::TCompressThread(std::string SourceFile, std::string DestFile, int Level,
                                 TFileProgressEvent OnProgress)
    : SourceFile(std::move(SourceFile)), DestFile(std::move(DestFile)), Level(Level),
      OnProgress(std::move(OnProgress)) {
    Resume();
}

TCompressThread::~TCompressThread() {
    Join();
}

void TCompressThread::EncoderProgress(bool total, int64_t value) {
    if (!OnProgress)
        return;
    if (total) {
        ProgressTotal = value;
        OnProgress(SourceFile, 0, value);
    } else {
        OnProgress(SourceFile, value, ProgressTotal);
    }
}

void TCompressThread::ExecuteJob() {
    if (Level < 1 || Level > 5)
        throw Exception("Invalid compression level " + std::to_string(Level));
    const TCompressionPreset& preset = CompressionPresets[Level];

    TSourceFile source(SourceFile);
    TArchiveFile archive(DestFile);
    const int64_t size = source.Size();

    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 6);
    options.dict_size = preset.DictionarySize;
    options.nice_len = static_cast<uint32_t>(preset.FastBytes);
    options.mf = preset.MatchFinder == 0 ? LZMA_MF_BT2 : LZMA_MF_BT4;
    options.mode = LZMA_MODE_NORMAL;
    options.depth = 0; // the encoder's default: 16 + nice_len / 2
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.ext_flags = 0; // no end marker: the header carries the size
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    uint8_t header[ArchiveHeaderSize];
    if (lzma_ret ret = lzma_properties_encode(filters, header); ret != LZMA_OK)
        throw Exception(LzmaErrorText(ret));
    for (int i = 0; i < 8; ++i)
        header[5 + i] = static_cast<uint8_t>(static_cast<uint64_t>(size) >> (8 * i));

    TEncoder encoder;
    if (lzma_ret ret = lzma_raw_encoder(&encoder.Stream, filters); ret != LZMA_OK)
        throw Exception(LzmaErrorText(ret));
    archive.Write(header, sizeof header);

    std::vector<uint8_t> in(BufferSize), out(BufferSize);
    lzma_stream& strm = encoder.Stream;
    strm.next_out = out.data();
    strm.avail_out = out.size();

    EncoderProgress(true, size);
    const int64_t step = size / 50;
    int64_t next = step;
    int64_t remaining = size; // exactly the size the header declares
    lzma_action action = LZMA_RUN;
    for (;;) {
        if (strm.avail_in == 0 && action == LZMA_RUN) {
            if (remaining == 0) {
                action = LZMA_FINISH;
            } else {
                const int64_t n = std::min<int64_t>(remaining, BufferSize);
                source.ReadExactly(in.data(), n);
                remaining -= n;
                strm.next_in = in.data();
                strm.avail_in = static_cast<size_t>(n);
                if (remaining == 0)
                    action = LZMA_FINISH; // the step that takes the last input may end it
            }
        }
        const lzma_ret ret = lzma_code(&strm, action);
        if (strm.avail_out == 0 || ret == LZMA_STREAM_END) {
            archive.Write(out.data(), out.size() - strm.avail_out);
            strm.next_out = out.data();
            strm.avail_out = out.size();
        }
        if (ret == LZMA_STREAM_END) {
            EncoderProgress(false, size);
            break;
        }
        if (ret != LZMA_OK)
            throw Exception(LzmaErrorText(ret));
        const auto consumed = static_cast<int64_t>(strm.total_in);
        if (consumed >= next) {
            EncoderProgress(false, consumed);
            next += step;
        }
    }
    archive.Commit();
}

} // namespace korvane
