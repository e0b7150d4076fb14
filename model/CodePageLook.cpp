/*
 * Judges from the raw bytes of an index's file names which code page wrote them, and whether that
 * disagrees with the code page chosen. LookOfIndex reads patchlist.xml, lets NameCollector gather
 * the archive names as the parser calls it, and hands them to LookOfNames. CodePageMismatchText
 * turns the verdict into a message. Readable shows a name that is not UTF-8 with its high bytes
 * escaped, so the message stays printable.
 */
#include "model/CodePageLook.h"

#include "model/CodePage.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "model/SimpleXml.h"

#include <cstdio>
#include <exception>

namespace korvane {

namespace {

bool IsAscii(const std::string& name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        int more = 0;
        unsigned lowest = 0;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // C0 and C1 are excluded because they could only encode ASCII in an overlong form; F5 and
        // above would exceed U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF)
            more = 1, lowest = 0x80;
        else if (c >= 0xE0 && c <= 0xEF)
            more = 2, lowest = 0x800;
        else if (c >= 0xF0 && c <= 0xF4)
            more = 3, lowest = 0x10000;
        else
            return false;
        // The lead byte needs `more` continuation bytes after it: a two-byte lead as the last byte
        // gives end - p = 1, which is not above more, so the text fails.
        if (end - p <= more)
            return false;
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and 0x07
        // for four.
        unsigned value = c & (0x3F >> more);
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (p[i] & 0x3F);
        }
        // For C3 A9, value = (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so it passes. E0
        // 80 80 gives 0, below 0x800, and is rejected as overlong. ED A0 80 gives 0xD800, a
        // surrogate, and is rejected.
        if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

// The name for a message: valid UTF-8 as it is, other bytes as \xNN.
std::string Readable(const std::string& name) {
    if (IsUtf8(name))
        return name;
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            char hex[8];
            // Each byte of 0x80 or above becomes four characters: 0xE9 becomes \xE9. hex has room
            // for them and the terminator.
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            text += hex;
        }
    }
    return text;
}

// The "filename" of every entry of the first top-level list, as the file holds it.
class NameCollector : public XmlHandler {
public:
    // Among depth-1 elements, only the first one named "list" is entered; FListSeen stays set, so
    // a later list is ignored. An archive element without a filename attribute adds nothing.
    void StartElement(int depth, std::string_view name, const XmlAttributes& attributes) override {
        if (depth == 1) {
            FInList = !FListSeen && name == "list";
            FListSeen = FListSeen || FInList;
        } else if (depth == 2 && FInList && name == "archive") {
            std::string value;
            if (attributes.Get("filename", value))
                Names.push_back(std::move(value));
        }
    }
    // The end of any depth-1 element leaves the list.
    void EndElement(int depth) override {
        if (depth == 1)
            FInList = false;
    }

    std::vector<std::string> Names;

private:
    bool FListSeen = false;
    bool FInList = false;
};

} // namespace

TCodePageLook LookOfNames(const std::vector<std::string>& names, const std::string& codePage) {
    TCodePageLook look;
    // The pointers point into names, which outlives this call.
    const std::string* firstOther = nullptr; // the first name that is not UTF-8
    const std::string* firstUtf8 = nullptr;  // the first non-ASCII UTF-8 name
    for (const std::string& name : names) {
        if (IsAscii(name))
            continue;
        if (IsUtf8(name)) {
            if (!firstUtf8)
                firstUtf8 = &name;
        } else if (!firstOther) {
            firstOther = &name;
        }
    }
    // An unknown code page raises Exception here, before any verdict, even when every name is
    // plain ASCII.
    TCodePage page(codePage);
    // Every non-ASCII name is valid UTF-8, so the verdict is utf-8, and it is a mismatch unless
    // the chosen page is UTF-8.
    if (!firstOther && firstUtf8) {
        look.LooksLike = "utf-8";
        look.Mismatch = !page.IsUtf8();
        look.Example = Readable(*firstUtf8);
        return look;
    }
    if (!firstOther)
        return look; // plain ASCII (or no names): any code page reads them alike
    // At least one name is not UTF-8, so a UTF-8 page cannot be the one that wrote it.
    if (page.IsUtf8()) {
        look.Mismatch = true;
        look.Example = Readable(*firstOther);
        return look;
    }
    // An ANSI code page wrote them; this one must at least read every name.
    for (const std::string& name : names)
        if (!IsAscii(name) && !page.FromIndex(name)) {
            look.Mismatch = true;
            look.Example = Readable(name);
            return look;
        }
    return look;
}

TCodePageLook LookOfIndex(const std::string& folder, const std::string& codePage) {
    NameCollector collector;
    try {
        const std::string path = folder + PatchListName;
        // A missing index gives the default look, with no mismatch; so does any exception from
        // reading or parsing below.
        if (!FileExists(path))
            return {};
        const std::string bytes = ReadRegularFile(path, TLinks::Refuse);
        XmlMemorySource source(bytes);
        ParseXml(source, collector);
    } catch (const std::exception&) {
        return {};
    }
    return LookOfNames(collector.Names, codePage);
}

std::string CodePageMismatchText(const TCodePageLook& look, const std::string& folder,
                                 const std::string& codePage) {
    if (!look.Mismatch)
        return {};
    const std::string start = "the names in \"" + folder + PatchListName + "\" ";
    const std::string example = " (such as \"" + look.Example + "\")";
    // LooksLike is set only in the utf-8 case, which gives "look written in utf-8, not in
    // windows-1252 (such as ...)".
    if (!look.LooksLike.empty())
        return start + "look written in " + look.LooksLike + ", not in " + codePage + example;
    // A temporary TCodePage is built only to learn whether codePage names UTF-8.
    if (TCodePage(codePage).IsUtf8())
        return start + "are not " + codePage + ": they look written in an ANSI code page" + example;
    return start + "are not text in " + codePage + example;
}

} // namespace korvane
