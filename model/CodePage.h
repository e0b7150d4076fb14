#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The code page of the names in patchlist.xml. The Windows client reads them in its ANSI
// code page; here file names are UTF-8. Conversion goes through the system's iconv.
// "utf-8" keeps the file-system bytes as they are. Not safe for use by several threads at
// once; copies are independent.
class TCodePage {
public:
    static constexpr const char* Default = "windows-1252";

    explicit TCodePage(std::string name); // raises Exception for an unknown name
    TCodePage(const TCodePage& other) : TCodePage(other.FName) {}
    TCodePage(TCodePage&& other) noexcept;
    TCodePage& operator=(TCodePage other) noexcept; // a copy or a move of other
    ~TCodePage();

    const std::string& Name() const { return FName; }
    bool IsUtf8() const { return FToIndex == nullptr; }

    // File-system name -> index bytes; nothing when the code page cannot hold the name.
    std::optional<std::string> ToIndex(std::string_view name);
    // Index bytes -> file-system name; nothing when the bytes are not text in the code page.
    std::optional<std::string> FromIndex(std::string_view bytes);

    // Why a file-system name cannot be written in this code page; empty when it can.
    std::string Problem(std::string_view name);

    // The names offered in the window: the usual Windows ANSI code pages and UTF-8.
    static const std::vector<std::string>& Choices();

private:
    std::string FName;
    iconv_t FToIndex = nullptr;   // UTF-8 -> code page; null for UTF-8
    iconv_t FFromIndex = nullptr; // code page -> UTF-8
};

} // namespace korvane
