#pragma once

#include "dialogs/settings/Registry.h"
#include "dialogs/settings/RegistryFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace korvane {

// The registry calls the settings routines are written against, over the store file.
// Results are Windows error codes.
using LSTATUS = long;
inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_WRITE_FAULT = 29;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_BAD_PATHNAME = 161;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;

// An open key. A key opened for writing names the key; every write goes through to the file
// at once. A key opened for reading holds the values as they were when it was opened.
struct TRegKey {
    HKEY root = HKEY_CURRENT_USER;
    std::string path;
    bool writable = false;
    regfile::Key snapshot;
};
using HREGKEY = std::unique_ptr<TRegKey>;

// Opens the key for writing, creating it and any missing parents.
LSTATUS RegCreateKeyEx(HKEY root, const std::string& subKey, HREGKEY& key);
// Opens an existing key for reading; never creates it.
LSTATUS RegOpenKeyEx(HKEY root, const std::string& subKey, HREGKEY& key);
// An empty name sets the key's unnamed value.
LSTATUS RegSetValueEx(const HREGKEY& key, const std::string& name, uint32_t type,
                      const uint8_t* data, uint32_t count);
// Without a buffer (data null) reports type and byte count; with one copies the data, or
// gives ERROR_MORE_DATA and the needed count when *count is too small. type may be null.
LSTATUS RegQueryValueEx(const HREGKEY& key, const std::string& name, uint32_t* type, uint8_t* data,
                        uint32_t* count);
LSTATUS RegCloseKey(HREGKEY& key);

} // namespace korvane
