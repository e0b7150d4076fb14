#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

// A per-user store of registry-style keys and typed values, kept in one text file in the
// user's configuration folder.
enum class HKEY : int { HKEY_CURRENT_USER = 1 };
inline constexpr HKEY HKEY_CURRENT_USER = HKEY::HKEY_CURRENT_USER;

inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

// Where the store file lives; tests point it at a temporary folder. The default is
// $XDG_CONFIG_HOME/Orrindale (or ~/.config/Orrindale).
void SetRegistryFolder(const std::string& folder);
std::string RegistryFilePath();

// Value paths: key path, a backslash, the value name; an empty name is the unnamed value.
bool RegWriteValue(HKEY root, const std::string& valuePath, uint32_t type, const void* data,
                   uint32_t count);
bool RegReadValue(HKEY root, const std::string& valuePath, uint32_t expectedType,
                  std::vector<uint8_t>& data, uint32_t& count);
bool RegWriteString(HKEY root, const std::string& valuePath, const std::string& text);
bool RegReadString(HKEY root, const std::string& valuePath, std::string& text);

} // namespace korvane
