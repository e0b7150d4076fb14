/*
 * Computes, in one pass over the bytes, a file's size, its MD5 as hex and as Base64, its CRC-32
 * and, with a part size, the ETag S3 gives a multipart upload; it also offers SHA-256 in hex.
 * TDigester feeds each chunk to the whole MD5 and the CRC. With a part size it also feeds a
 * per-part MD5, which is closed and restarted at each part boundary. Finish closes any last
 * partial part and hashes the part digests together. DigestFile reads in 1 MiB blocks and gives
 * nothing when the file cannot be opened or read.
 */
#include "publish/Digest.h"

#include "model/Crc32.h"
#include "model/FileIo.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace korvane {

namespace {

struct TMdDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using TMdContext = std::unique_ptr<EVP_MD_CTX, TMdDeleter>;

TMdContext NewContext(const EVP_MD* md) {
    TMdContext ctx(EVP_MD_CTX_new());
    // A context that cannot be made or started raises, so callers never digest with a broken one.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        throw std::runtime_error("cannot start a digest");
    return ctx;
}

std::string HexOf(const unsigned char* bytes, unsigned size) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        // Two lower-case digits per byte, high nibble first: 0xA5 gives "a5".
        out += Hex[bytes[i] >> 4];
        out += Hex[bytes[i] & 15];
    }
    return out;
}

std::string Base64Of(const unsigned char* bytes, unsigned size) {
    // Base64 needs 4 characters per 3 bytes, rounded up, plus room for the NUL EVP_EncodeBlock
    // writes. For a 16-byte MD5 that is 24 characters in a buffer of 25, and the resize to the
    // returned length drops the NUL.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes,
                                  static_cast<int>(size));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string Final(EVP_MD_CTX* ctx, unsigned char* md, unsigned& size) {
    EVP_DigestFinal_ex(ctx, md, &size);
    // Returns the raw digest bytes, which are what EndPart strings together for the multipart
    // ETag.
    return std::string(reinterpret_cast<char*>(md), size);
}

class TDigester {
public:
    explicit TDigester(uint64_t partSize = 0)
        : FMd5(NewContext(EVP_md5())), FPartSize(partSize),
          FPart(partSize ? NewContext(EVP_md5()) : nullptr) {}
    void Add(const char* data, size_t size) {
        EVP_DigestUpdate(FMd5.get(), data, size);
        FCrc = Crc32Update(FCrc, data, static_cast<int64_t>(size));
        FSize += size;
        // A chunk is split at part boundaries. With parts of 8 MiB and 5 MiB already in the
        // current part, a 4 MiB chunk puts 3 MiB in, ends that part, then starts the next with 1
        // MiB.
        while (FPartSize && size) {
            const size_t take =
                static_cast<size_t>(std::min<uint64_t>(size, FPartSize - FPartFilled));
            EVP_DigestUpdate(FPart.get(), data, take);
            FPartFilled += take;
            data += take;
            size -= take;
            if (FPartFilled == FPartSize)
                EndPart();
        }
    }
    TFileDigest Finish() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned size = 0;
        EVP_DigestFinal_ex(FMd5.get(), md, &size);
        TFileDigest digest{FSize, HexOf(md, size), Base64Of(md, size), Crc32Final(FCrc), {}};
        if (FPartSize) {
            // A trailing partial part counts as a part; when the size is an exact multiple of the
            // part size, the last part was already ended in Add.
            if (FPartFilled)
                EndPart();
            auto all = NewContext(EVP_md5());
            EVP_DigestUpdate(all.get(), FPartMd5s.data(), FPartMd5s.size());
            // Final leaves the combined digest in md, which HexOf reads next.
            const std::string md5 = Final(all.get(), md, size);
            // Example: 20 MiB in 8 MiB parts gives parts of 8, 8 and 4 MiB, so the ETag is the hex
            // MD5 of the three raw part MD5s followed by "-3".
            digest.MultipartETag = HexOf(md, size) + "-" + std::to_string(FParts);
        }
        return digest;
    }

private:
    void EndPart() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned size = 0;
        FPartMd5s += Final(FPart.get(), md, size);
        FPart = NewContext(EVP_md5());
        FPartFilled = 0;
        ++FParts;
    }

    TMdContext FMd5;
    // The CRC register starts at all ones; Crc32Final turns it into the result in Finish.
    uint32_t FCrc = 0xFFFFFFFFu;
    uint64_t FSize = 0;
    uint64_t FPartSize;
    TMdContext FPart;
    uint64_t FPartFilled = 0;
    std::string FPartMd5s;
    int FParts = 0;
};

} // namespace

std::optional<TFileDigest> DigestFile(const std::string& path, uint64_t partSize) {
    // O_NOFOLLOW makes a symbolic link at the path fail to open, which gives nullopt.
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.Valid())
        return std::nullopt;
    TDigester digester(partSize);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        digester.Add(buffer.data(), static_cast<size_t>(n));
    }
    return digester.Finish();
}

TFileDigest DigestBytes(std::string_view bytes) {
    // No part size, so MultipartETag stays empty.
    TDigester digester;
    digester.Add(bytes.data(), bytes.size());
    return digester.Finish();
}

std::string Sha256Hex(std::string_view bytes) {
    auto ctx = NewContext(EVP_sha256());
    EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &size);
    return HexOf(md, size);
}

} // namespace korvane
