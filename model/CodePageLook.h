#pragma once

#include <string>
#include <vector>

namespace korvane {

// What the bytes of an index's names say about the code page that wrote them. An index does
// not state its code page, so a program reading it in another one would write every name
// back changed; both programs ask this before they change a project.
struct TCodePageLook {
    bool Mismatch = false; // the names do not look written in the code page asked about
    std::string LooksLike; // "utf-8" when they look written in it; empty when unknown
    std::string Example;   // a name that shows it, readable (bytes no text in it as \xNN)
};

// Plain ASCII names fit every code page. Non-ASCII names that are all valid UTF-8 look
// written in utf-8 (text in an ANSI code page practically never is); others in an ANSI code
// page, and then in codePage only when it reads every one of them.
TCodePageLook LookOfNames(const std::vector<std::string>& names, const std::string& codePage);

// The same for the names in folder's patchlist.xml (folder ends with '/'). A missing or
// unreadable index shows nothing: whoever reads it next reports that.
TCodePageLook LookOfIndex(const std::string& folder, const std::string& codePage);

// "the names in "<folder>patchlist.xml" look written in utf-8, not in windows-1252 (such as
// "Café")"; empty when there is no mismatch.
std::string CodePageMismatchText(const TCodePageLook& look, const std::string& folder,
                                 const std::string& codePage);

} // namespace korvane
