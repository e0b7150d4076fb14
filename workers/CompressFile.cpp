#include "workers/CompressFile.h"

#include "model/Crc32.h"
#include "model/Exception.h"
#include "model/FileIo.h"
#include "workers/ArchiveFormat.h"
#include "workers/SourceFile.h"

#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace korvane {

namespace {

constexpr size_t BufferSize = 65536;

// The archive kept in memory, for a writer that creates the file elsewhere.
class TMemoryArchive : public TArchiveSink {
public:
    void Write(const uint8_t* data, size_t count) override {
        Bytes.insert(Bytes.end(), data, data + count);
    }
    std::vector<uint8_t> Bytes;
};

// Below this size the encoder runs with a dictionary of this size: the match finder's hash
// table, which liblzma clears for every file, then takes 1/8 of its time at level 2. The
// header still declares the level's dictionary, which is at least as large, so the stream
// decodes the same way; distances never exceed the file's size either way.
constexpr uint32_t SmallFileDictionary = 65536;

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

// Before anything is opened: a bad level leaves an existing archive as it is.
void RequireLevel(int Level) {
    if (!IsLevel(Level))
        throw Exception("Invalid compression level " + std::to_string(Level));
}

} // namespace

TArchiveFile::TArchiveFile(const std::string& path, const std::string& shownPath)
    : FPath(path), FShownPath(shownPath.empty() ? path : shownPath),
      FFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
    if (!FFd.Valid())
        throw EFCreateError(CannotCreateMessage(FShownPath, errno));
}

TArchiveFile::~TArchiveFile() {
    if (FFd.Valid()) {
        FFd.Close();
        ::unlink(FPath.c_str());
    }
}

void TArchiveFile::Write(const uint8_t* data, size_t count) {
    WriteAll(FFd.Get(), {reinterpret_cast<const char*>(data), count}, FShownPath);
    FCrc = Crc32Update(FCrc, data, static_cast<int64_t>(count));
    FSize += static_cast<int64_t>(count);
}

void TArchiveFile::Commit() {
    if (!FFd.Close()) {
        const int error = errno;
        ::unlink(FPath.c_str());
        throw EWriteError(CannotWriteMessage(FShownPath, error));
    }
}

struct TLzmaEncoder::TState {
    lzma_stream Stream = LZMA_STREAM_INIT;
    std::vector<uint8_t> In, Out;
    ~TState() { lzma_end(&Stream); }
};

TLzmaEncoder::TLzmaEncoder() : FState(std::make_unique<TState>()) {}

TLzmaEncoder::~TLzmaEncoder() = default;

// Encodes size bytes into archive: from source, or from memory when source is null. The
// callers have checked Level before opening anything.
void TLzmaEncoder::Encode(const std::string& SourceFile, TSourceFile* source, const uint8_t* memory,
                          int64_t size, TArchiveSink& archive, int Level,
                          const TFileProgressEvent& OnProgress) {
    const TCompressionPreset& preset = CompressionPresets[Level];

    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 6);
    options.dict_size = preset.DictionarySize;
    options.nice_len = static_cast<uint32_t>(preset.FastBytes);
    options.mf = preset.MatchFinder == 0 ? LZMA_MF_BT2 : LZMA_MF_BT4;
    options.mode = LZMA_MODE_NORMAL;
    options.depth = 0; // the encoder's default: 16 + nice_len / 2
    options.lc = LiteralContextBits;
    options.lp = LiteralPositionBits;
    options.pb = PositionBits;
    options.ext_flags = 0; // no end marker: the header carries the size
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    const auto header = EncodeArchiveHeader(
        {ArchivePropertiesByte, preset.DictionarySize, static_cast<uint64_t>(size)});

    if (size <= static_cast<int64_t>(SmallFileDictionary))
        options.dict_size = std::min(options.dict_size, SmallFileDictionary);
    // Initialised again on the same stream: liblzma keeps the match finder's memory when
    // the settings allow it.
    lzma_stream& strm = FState->Stream;
    if (lzma_ret ret = lzma_raw_encoder(&strm, filters); ret != LZMA_OK)
        throw Exception(LzmaErrorText(ret));
    auto& in = FState->In;
    auto& out = FState->Out;
    if (source)
        in.resize(BufferSize);
    out.resize(BufferSize);
    // The header leads the first block written: a small archive takes one write.
    std::copy(header.begin(), header.end(), out.begin());
    strm.next_in = nullptr;
    strm.avail_in = 0;
    strm.next_out = out.data() + header.size();
    strm.avail_out = out.size() - header.size();

    if (OnProgress)
        OnProgress(SourceFile, 0, size);
    // Fiftieths, but at least every MiB: an owner may stop a large file through its answer.
    const int64_t step = std::min<int64_t>(size / 50, int64_t{1} << 20);
    int64_t next = step;
    int64_t remaining = size; // exactly the size the header declares
    lzma_action action = LZMA_RUN;
    for (;;) {
        if (strm.avail_in == 0 && action == LZMA_RUN) {
            if (remaining == 0) {
                action = LZMA_FINISH;
            } else if (!source) {
                strm.next_in = memory;
                strm.avail_in = static_cast<size_t>(remaining);
                remaining = 0;
                action = LZMA_FINISH;
            } else {
                const int64_t n = std::min<int64_t>(remaining, BufferSize);
                source->ReadExactly(in.data(), n);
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
            if (OnProgress)
                OnProgress(SourceFile, size, size);
            break;
        }
        if (ret != LZMA_OK)
            throw Exception(LzmaErrorText(ret));
        const auto consumed = static_cast<int64_t>(strm.total_in);
        if (consumed >= next) {
            if (OnProgress)
                OnProgress(SourceFile, consumed, size);
            next += step;
        }
    }
}

TWrittenArchive TLzmaEncoder::CompressFile(const std::string& SourceFile,
                                           const std::string& DestFile, int Level,
                                           const TFileProgressEvent& OnProgress) {
    RequireLevel(Level);
    TSourceFile source(SourceFile);
    TArchiveFile archive(DestFile);
    Encode(SourceFile, &source, nullptr, source.Size(), archive, Level, OnProgress);
    archive.Commit();
    return archive.Written();
}

TWrittenArchive TLzmaEncoder::CompressBytes(const std::string& SourceFile,
                                            const std::vector<uint8_t>& Bytes,
                                            const std::string& DestFile, int Level,
                                            const TFileProgressEvent& OnProgress) {
    RequireLevel(Level);
    TArchiveFile archive(DestFile);
    Encode(SourceFile, nullptr, Bytes.data(), static_cast<int64_t>(Bytes.size()), archive, Level,
           OnProgress);
    archive.Commit();
    return archive.Written();
}

std::vector<uint8_t> TLzmaEncoder::CompressBytesToMemory(const std::string& SourceFile,
                                                         const std::vector<uint8_t>& Bytes,
                                                         int Level,
                                                         const TFileProgressEvent& OnProgress) {
    RequireLevel(Level);
    TMemoryArchive archive;
    Encode(SourceFile, nullptr, Bytes.data(), static_cast<int64_t>(Bytes.size()), archive, Level,
           OnProgress);
    return std::move(archive.Bytes);
}

TWrittenArchive CompressFile(const std::string& SourceFile, const std::string& DestFile, int Level,
                             const TFileProgressEvent& OnProgress) {
    TLzmaEncoder encoder;
    return encoder.CompressFile(SourceFile, DestFile, Level, OnProgress);
}

} // namespace korvane
