#include "dialogs/settings/Registry.h"

#include "dialogs/settings/RegistryStore.h"

#include <optional>
#include <utility>

namespace korvane {

namespace {

// "key path\value name" cut at the last backslash; none means no key, hence failure.
std::optional<std::pair<std::string, std::string>> SplitValuePath(const std::string& path) {
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    return std::pair{path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

bool RegWriteValue(HKEY root, const std::string& valuePath, uint32_t type, const void* data,
                   uint32_t count) {
    const auto split = SplitValuePath(valuePath);
    if (!split) {
        return false;
    }
    HREGKEY key;
    if (RegCreateKeyEx(root, split->first, key) != ERROR_SUCCESS) {
        return false;
    }
    const bool ok = RegSetValueEx(key, split->second, type, static_cast<const uint8_t*>(data),
                                  count) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

bool RegReadValue(HKEY root, const std::string& valuePath, uint32_t expectedType,
                  std::vector<uint8_t>& data, uint32_t& count) {
    data.clear();
    count = 0;
    const auto split = SplitValuePath(valuePath);
    if (!split) {
        return false;
    }
    HREGKEY key;
    if (RegOpenKeyEx(root, split->first, key) != ERROR_SUCCESS) {
        return false;
    }
    // The first query only sizes the buffer; the type that counts is the one read with it.
    uint32_t size = 0;
    if (RegQueryValueEx(key, split->second, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return false;
    }
    std::vector<uint8_t> buffer(size);
    uint32_t type = 0;
    const LSTATUS status = RegQueryValueEx(key, split->second, &type, buffer.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != expectedType) {
        return false;
    }
    buffer.resize(size);
    data = std::move(buffer);
    count = size;
    return true;
}

bool RegWriteString(HKEY root, const std::string& valuePath, const std::string& text) {
    if (text.size() >= UINT32_MAX) {
        return false;
    }
    // The stored data is the text and its terminating NUL.
    return RegWriteValue(root, valuePath, REG_SZ, text.c_str(),
                         static_cast<uint32_t>(text.size() + 1));
}

bool RegReadString(HKEY root, const std::string& valuePath, std::string& text) {
    text.clear();
    std::vector<uint8_t> data;
    uint32_t count = 0;
    if (!RegReadValue(root, valuePath, REG_SZ, data, count)) {
        return false;
    }
    // The last byte is taken for the terminating NUL, whatever it holds.
    if (count > 0) {
        text.assign(reinterpret_cast<const char*>(data.data()), count - 1);
    }
    return true;
}

} // namespace korvane
