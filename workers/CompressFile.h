#pragma once

#include "model/Crc32.h"
#include "model/FileIo.h"
#include "workers/Thread.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

class TSourceFile;

// Where the encoder puts an archive's bytes as they come.
class TArchiveSink {
public:
    virtual ~TArchiveSink() = default;
    virtual void Write(const uint8_t* data, size_t count) = 0;
};

// What was written: CRC-32 and size of the whole archive file.
struct TWrittenArchive {
    uint32_t Crc = 0;
    int64_t Size = 0;
};

// An archive file being written: always created afresh, and removed unless Commit()
// succeeds, so that a failed job never leaves a file that looks like a real archive. Failures
// raise EFCreateError / EWriteError naming shownPath (empty: path), the archive a staged file
// stands for.
class TArchiveFile : public TArchiveSink {
public:
    explicit TArchiveFile(const std::string& path, const std::string& shownPath = {});
    ~TArchiveFile() override;
    TArchiveFile(const TArchiveFile&) = delete;
    TArchiveFile& operator=(const TArchiveFile&) = delete;

    void Write(const uint8_t* data, size_t count) override;
    TWrittenArchive Written() const { return {Crc32Final(FCrc), FSize}; }
    void Commit();

private:
    std::string FPath, FShownPath;
    TFd FFd;
    uint32_t FCrc = 0xFFFFFFFF;
    int64_t FSize = 0;
};

// One LZMA encoder with its buffers, kept from file to file: liblzma re-initialises a
// stream in place, so a thread that compresses many small files allocates once.
class TLzmaEncoder {
public:
    TLzmaEncoder();
    ~TLzmaEncoder();
    TLzmaEncoder(const TLzmaEncoder&) = delete;
    TLzmaEncoder& operator=(const TLzmaEncoder&) = delete;

    // Compresses SourceFile into the .lzma archive DestFile (13-byte header, LZMA stream
    // without end marker) on the calling thread. OnProgress (may be empty) is told the total,
    // then about every 2%. Returns the CRC and size of the bytes written. A failure raises an
    // exception and removes the partial archive.
    TWrittenArchive CompressFile(const std::string& SourceFile, const std::string& DestFile,
                                 int Level, const TFileProgressEvent& OnProgress);
    // The same from the whole original already in memory; SourceFile names it in the
    // reports.
    TWrittenArchive CompressBytes(const std::string& SourceFile, const std::vector<uint8_t>& Bytes,
                                  const std::string& DestFile, int Level,
                                  const TFileProgressEvent& OnProgress);

    // The same, the archive's bytes returned instead of written: for a writer of its own.
    std::vector<uint8_t> CompressBytesToMemory(const std::string& SourceFile,
                                               const std::vector<uint8_t>& Bytes, int Level,
                                               const TFileProgressEvent& OnProgress);

private:
    void Encode(const std::string& SourceFile, TSourceFile* source, const uint8_t* memory,
                int64_t size, TArchiveSink& archive, int Level,
                const TFileProgressEvent& OnProgress);

    struct TState;
    std::unique_ptr<TState> FState;
};

// The same with an encoder of its own.
TWrittenArchive CompressFile(const std::string& SourceFile, const std::string& DestFile, int Level,
                             const TFileProgressEvent& OnProgress);

} // namespace korvane
