/*
 * Checks an archive as its bytes arrive. Every byte feeds a running CRC-32 of the whole archive,
 * and the first 13 bytes are collected and parsed as a header. Only when the header has our
 * properties byte and a preset dictionary size is a liblzma decoder created; it decodes the rest
 * and keeps the size and CRC-32 of what it produces. Finish compares all of this with the entry.
 * The free functions run one TArchiveCheck over a buffer, a stream or a project file, and add
 * their own path, presence and read problems.
 */
#include "workers/ArchiveCheck.h"

#include "model/Crc32.h"
#include "model/Exception.h"
#include "model/FileUtils.h"
#include "model/ProjectPath.h"
#include "model/WholeNumber.h"
#include "workers/ArchiveFormat.h"
#include "workers/SourceFile.h"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace korvane {

namespace {

// Size of each read chunk and of the decoder's output buffer, so one Step yields at most this many
// bytes.
constexpr size_t BufferSize = 256 * 1024;
constexpr size_t HeaderSize = ArchiveHeaderSize;

// Format and options errors share one text because both mean liblzma rejected the header.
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

// liblzma's decoder, started once the header is known to be one of ours: decoding with an
// unknown dictionary could ask for gigabytes.
struct TArchiveCheck::TDecoder {
    lzma_stream Stream = LZMA_STREAM_INIT;
    std::vector<uint8_t> Out = std::vector<uint8_t>(BufferSize);
    // CRC register for the decoded bytes. It starts at all ones and is closed by Crc32Final.
    uint32_t Reg = 0xFFFFFFFFu;
    uint64_t Size = 0;
    bool Ended = false;
    std::string Error;

    TDecoder() {
        // UINT64_MAX lifts liblzma's memory limit; the header check done before this decoder
        // exists is what bounds the dictionary. A failed start is reported as out of memory, and
        // Feed and End then do nothing.
        if (lzma_alone_decoder(&Stream, UINT64_MAX) != LZMA_OK)
            Error = LzmaText(LZMA_MEM_ERROR);
    }
    ~TDecoder() { lzma_end(&Stream); }

    // One call of the decoder; false when it ended, failed or made no progress.
    bool Step(lzma_action action) {
        Stream.next_out = Out.data();
        Stream.avail_out = Out.size();
        const lzma_ret ret = lzma_code(&Stream, action);
        const size_t produced = Out.size() - Stream.avail_out;
        // Output counts toward the CRC and the size even on the call that ends or fails.
        Reg = Crc32Update(Reg, Out.data(), static_cast<int64_t>(produced));
        Size += produced;
        if (ret == LZMA_STREAM_END) {
            Ended = true;
            return false;
        }
        if (ret != LZMA_OK) {
            Error = LzmaText(ret);
            return false;
        }
        // No output and no input left means a further call would only spin, so false lets the
        // caller stop.
        return produced != 0 || Stream.avail_in != 0;
    }

    void Feed(const uint8_t* data, size_t count) {
        if (Ended || !Error.empty())
            return;
        Stream.next_in = data;
        Stream.avail_in = count;
        // Keeps going while input remains or the output buffer came back full, because a full
        // buffer may leave output pending.
        while (Stream.avail_in != 0 || Stream.avail_out == 0)
            if (!Step(LZMA_RUN))
                break;
        Stream.avail_in = 0;
    }

    void End() {
        if (Ended || !Error.empty())
            return;
        Stream.next_in = nullptr;
        Stream.avail_in = 0;
        // LZMA_FINISH repeats until the stream ends, fails or stalls. A stall without an end means
        // the data stopped short, which is reported as truncated.
        while (Step(LZMA_FINISH)) {
        }
        if (!Ended && Error.empty())
            Error = LzmaText(LZMA_BUF_ERROR);
    }
};

TArchiveCheck::TArchiveCheck(const TPatchItem& entry, bool decode)
    : FExpectedCrc(entry.Checksum), FOriginalSize(static_cast<uint64_t>(entry.Original().Size)),
      FOriginalCrc(entry.Original().Checksum), FDecode(decode) {}

TArchiveCheck::~TArchiveCheck() = default;

uint64_t TArchiveCheck::MaxBytes() const {
    // Incompressible data grows by about 1.5% in LZMA; an eighth leaves room to spare.
    return HeaderSize + FOriginalSize + FOriginalSize / 8 + 4096;
}

void TArchiveCheck::Add(const void* data, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    FReg = Crc32Update(FReg, bytes, static_cast<int64_t>(count));
    FBytes += count;
    // The header may arrive split over several calls; only the bytes after the 13th go on to the
    // decoder.
    if (FHeaderBytes.size() < HeaderSize) {
        const size_t take = std::min(count, HeaderSize - FHeaderBytes.size());
        FHeaderBytes.append(reinterpret_cast<const char*>(bytes), take);
        bytes += take;
        count -= take;
        if (FHeaderBytes.size() < HeaderSize)
            return;
        TakeHeader();
    }
    if (FDecoder)
        FDecoder->Feed(bytes, count);
}

void TArchiveCheck::TakeHeader() {
    std::array<uint8_t, ArchiveHeaderSize> b;
    std::memcpy(b.data(), FHeaderBytes.data(), b.size());
    const TArchiveHeader header = DecodeArchiveHeader(b);
    // A rejected header stops here without a decoder, so no unknown dictionary is ever allocated.
    if (header.Properties != ArchivePropertiesByte || !IsPresetDictionary(header.DictionarySize)) {
        FHeaderProblem = "archive header has properties " +
                         Hex8(header.Properties, TLetterCase::Upper).substr(6) +
                         " and dictionary size " + std::to_string(header.DictionarySize);
        return;
    }
    // A size mismatch is reported, but the header still counts as right and is still decoded, so
    // the decoded size is checked too.
    if (header.Size != FOriginalSize)
        FHeaderProblem = "archive header gives size " + std::to_string(header.Size) +
                         ", the list says " + std::to_string(FOriginalSize);
    FHeaderRight = true;
    if (FDecode) {
        FDecoder = std::make_unique<TDecoder>();
        // liblzma parses the header itself, so the 13 stored bytes are fed before any later ones.
        FDecoder->Feed(b.data(), b.size());
    }
}

std::vector<std::string> TArchiveCheck::Finish() {
    std::vector<std::string> problems;
    const uint32_t crc = Crc32Final(FReg);
    if (crc != FExpectedCrc)
        problems.push_back("archive CRC-32 is " + Hex8(crc, TLetterCase::Upper) +
                           ", the list says " + Hex8(FExpectedCrc, TLetterCase::Upper));
    // Under 13 bytes there is no header to judge and no decoder; a CRC problem found above is
    // still returned.
    if (FHeaderBytes.size() < HeaderSize) {
        problems.push_back("archive is shorter than its 13-byte header");
        return problems;
    }
    if (!FHeaderProblem.empty())
        problems.push_back(FHeaderProblem);
    // No decoder means decoding was off or the header was rejected, and that problem is already
    // listed.
    if (!FDecoder)
        return problems;
    FDecoder->End();
    // Only the first of decoder error, size and CRC is reported, since an earlier failure makes
    // the later checks meaningless.
    if (!FDecoder->Error.empty())
        problems.push_back(FDecoder->Error);
    else if (FDecoder->Size != FOriginalSize)
        problems.push_back("archive decodes to " + std::to_string(FDecoder->Size) +
                           " bytes, the list says " + std::to_string(FOriginalSize));
    else if (Crc32Final(FDecoder->Reg) != FOriginalCrc)
        problems.push_back("archive decodes to CRC-32 " +
                           Hex8(Crc32Final(FDecoder->Reg), TLetterCase::Upper) +
                           ", the list says " + Hex8(FOriginalCrc, TLetterCase::Upper));
    return problems;
}

std::vector<std::string> CheckArchiveBytes(const TPatchItem& entry, std::string_view bytes) {
    TArchiveCheck check(entry);
    check.Add(bytes.data(), bytes.size());
    return check.Finish();
}

std::vector<std::string> CheckArchiveStream(const TPatchItem& entry, std::istream& in) {
    TArchiveCheck check(entry);
    std::vector<char> buffer(BufferSize);
    // The last read is short and sets eof, but its gcount bytes are still added. Leaving the loop
    // without eof means a read failed.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        check.Add(buffer.data(), static_cast<size_t>(in.gcount()));
    }
    if (!in.eof())
        return {"archive " + entry.FileName + " cannot be read"};
    return check.Finish();
}

std::vector<std::string> CheckArchiveFile(const std::string& projectDir, const TPatchItem& entry,
                                          const std::function<bool(int64_t)>& read, bool decode) {
    // A name that Problem rejects is reported before any path is built from it.
    if (std::string why = TProjectPath(projectDir).Problem(entry.FileName); !why.empty())
        return {"archive " + entry.FileName + ": " + why};
    const std::string path = projectDir + NativeName(entry.FileName);
    if (!FileExists(path))
        return {"archive " + entry.FileName + " is missing"};
    TArchiveCheck check(entry, decode);
    try {
        // Regular files only, so that a FIFO in the project cannot hang the check.
        TSourceFile file(path);
        std::vector<uint8_t> buffer(BufferSize);
        for (int64_t rest = file.Size(); rest > 0;) {
            const int64_t n = std::min<int64_t>(rest, static_cast<int64_t>(buffer.size()));
            file.ReadExactly(buffer.data(), n);
            check.Add(buffer.data(), static_cast<size_t>(n));
            rest -= n;
            // A false answer cancels the check. The empty result then means nothing was checked,
            // not that the archive matched.
            if (read && !read(n))
                return {}; // a part of a check proves nothing
        }
    } catch (const Exception&) {
        return {"archive " + entry.FileName + " cannot be read"};
    }
    return check.Finish();
}

} // namespace korvane
