#pragma once

#include "model/PatchItem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Checks one archive against its entry as its bytes arrive, from a file, a buffer or a
// download: the CRC-32 of the archive, its 13-byte header, and that it decodes to the size and
// CRC-32 the entry gives for the original. The problems are worded for "NAME: problem" lines.
class TArchiveCheck {
public:
    // decode false: the archive's CRC-32 and header only, for a caller that needs the bytes
    // to be the ones the index names and leaves the decoding to verify.
    explicit TArchiveCheck(const TPatchItem& entry, bool decode = true);
    ~TArchiveCheck();
    TArchiveCheck(const TArchiveCheck&) = delete;
    TArchiveCheck& operator=(const TArchiveCheck&) = delete;

    // The archive's next bytes.
    void Add(const void* data, size_t count);
    // After the last byte: the problems found, empty when the archive matches its entry.
    std::vector<std::string> Finish();

    uint64_t BytesSeen() const { return FBytes; }
    // The most bytes the archive of this entry can hold: LZMA's worst growth of the listed
    // original plus the header. More is not the archive, whatever it is.
    uint64_t MaxBytes() const;
    // After the first 13 bytes: whether they are one of our archive headers.
    bool HeaderLooksRight() const { return FHeaderRight; }

private:
    struct TDecoder;

    void TakeHeader();

    uint32_t FExpectedCrc;
    uint64_t FOriginalSize;
    uint32_t FOriginalCrc;
    bool FDecode;
    bool FHeaderRight = false;
    uint32_t FReg = 0xFFFFFFFFu;
    uint64_t FBytes = 0;
    std::string FHeaderBytes;
    std::string FHeaderProblem;
    std::unique_ptr<TDecoder> FDecoder;
};

std::vector<std::string> CheckArchiveBytes(const TPatchItem& entry, std::string_view bytes);
// Reads the stream to its end; a stream that fails before it is reported as unreadable.
std::vector<std::string> CheckArchiveStream(const TPatchItem& entry, std::istream& in);
// The archive of an entry in a project folder (ends with '/'): also a name that leads outside
// the project, a missing archive and one that cannot be read. read hears of every part read
// (its byte count); when it says false the check ends there and reports nothing. decode as
// TArchiveCheck's.
std::vector<std::string> CheckArchiveFile(const std::string& projectDir, const TPatchItem& entry,
                                          const std::function<bool(int64_t)>& read = {},
                                          bool decode = true);

} // namespace korvane
