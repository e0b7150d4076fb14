// Feeds arbitrary bytes to what a publish reads from a destination it does not control: an S3
// listing, an S3 error body and the publish record. Each either reads them or refuses them
// with its own error; nothing else may happen.
#include "publish/PublishRecord.h"
#include "publish/S3Xml.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        (void)ParseListPage(bytes);
    } catch (const std::runtime_error&) {
    }
    (void)XmlElementText(bytes, "Code");
    try {
        (void)ParsePublishRecord(bytes);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
