/*
 * Converts file names between UTF-8 and a chosen code page through two iconv descriptors, one for
 * each direction. Both are opened in the constructor and closed in the destructor. A UTF-8 name
 * opens neither, and null descriptors then mean the bytes pass through unchanged, which is what
 * IsUtf8 tests. Each conversion is strict and all-or-nothing: any failure gives no result, and
 * Problem turns that into a message.
 */
#include "model/CodePage.h"

#include "model/Exception.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <utility>

namespace korvane {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsUtf8Name(const std::string& name) {
    const std::string lower = Lower(name);
    return lower == "utf-8" || lower == "utf8" || lower == "cp65001";
}

std::optional<std::string> Convert(iconv_t cd, std::string_view in) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    // Four output bytes per input byte plus eight, trimmed afterwards to what was written: a
    // 10-byte input gets a 48-byte buffer.
    std::string out(in.size() * 4 + 8, '\0');
    char* from = const_cast<char*>(in.data());
    size_t fromLeft = in.size();
    char* to = out.data();
    size_t toLeft = out.size();
    // Strict: no transliteration, no skipping; an irreversible conversion counts as a failure.
    if (::iconv(cd, &from, &fromLeft, &to, &toLeft) != 0 ||
        ::iconv(cd, nullptr, nullptr, &to, &toLeft) != 0)
        return std::nullopt;
    // toLeft is the unused tail of the buffer.
    out.resize(out.size() - toLeft);
    return out;
}

} // namespace

TCodePage::TCodePage(std::string name) : FName(std::move(name)) {
    if (IsUtf8Name(FName))
        return;
    // glibc knows "windows-1252" but only "cp932" for the East Asian code pages.
    std::string system = FName;
    // When "windows-NNN" cannot be opened, it is retried as "CPNNN": substr(8) keeps the text
    // after "windows-", so "windows-932" becomes "CP932".
    if (Lower(FName).starts_with("windows-")) {
        const iconv_t probe = ::iconv_open(FName.c_str(), "UTF-8");
        if (probe == reinterpret_cast<iconv_t>(-1))
            system = "CP" + FName.substr(8);
        else
            ::iconv_close(probe);
    }
    FToIndex = ::iconv_open(system.c_str(), "UTF-8");
    FFromIndex = ::iconv_open("UTF-8", system.c_str());
    // Both directions must open. On failure, the one that did open is closed before the throw, so
    // no descriptor is left open.
    if (FToIndex == reinterpret_cast<iconv_t>(-1) || FFromIndex == reinterpret_cast<iconv_t>(-1)) {
        if (FToIndex != reinterpret_cast<iconv_t>(-1))
            ::iconv_close(FToIndex);
        if (FFromIndex != reinterpret_cast<iconv_t>(-1))
            ::iconv_close(FFromIndex);
        throw Exception("Unknown code page \"" + FName + "\"");
    }
}

// The source keeps null descriptors and the name "utf-8", so it goes on as a passthrough and its
// destructor closes nothing.
TCodePage::TCodePage(TCodePage&& other) noexcept
    : FName(other.FName), FToIndex(std::exchange(other.FToIndex, nullptr)),
      FFromIndex(std::exchange(other.FFromIndex, nullptr)) {
    other.FName = "utf-8"; // what null converters mean
}

// Taking other by value makes this serve as both copy and move assignment. A copy opens fresh
// descriptors through the copy constructor, and after the swap, other closes the old ones when it
// goes out of scope.
TCodePage& TCodePage::operator=(TCodePage other) noexcept {
    std::swap(FName, other.FName);
    std::swap(FToIndex, other.FToIndex);
    std::swap(FFromIndex, other.FFromIndex);
    return *this;
}

TCodePage::~TCodePage() {
    if (FToIndex)
        ::iconv_close(FToIndex);
    if (FFromIndex)
        ::iconv_close(FFromIndex);
}

std::optional<std::string> TCodePage::ToIndex(std::string_view name) {
    if (IsUtf8())
        return std::string(name);
    return Convert(FToIndex, name);
}

std::optional<std::string> TCodePage::FromIndex(std::string_view bytes) {
    if (IsUtf8())
        return std::string(bytes);
    return Convert(FFromIndex, bytes);
}

std::string TCodePage::Problem(std::string_view name) {
    // A name has a problem exactly when ToIndex cannot convert it.
    if (ToIndex(name))
        return {};
    return "the name cannot be written in the code page " + FName;
}

const std::vector<std::string>& TCodePage::Choices() {
    static const std::vector<std::string> names = {
        "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254",
        "windows-1255", "windows-1256", "windows-1257", "windows-1258", "windows-874",
        "windows-932",  "windows-936",  "windows-949",  "windows-950",  "utf-8"};
    return names;
}

} // namespace korvane
