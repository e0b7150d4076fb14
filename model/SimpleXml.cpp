#include "model/SimpleXml.h"

#include "model/Exception.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <expat.h>
#include <optional>

namespace korvane {

// ---- Writing ----

void XmlElement::SetAttribute(std::string_view name, std::string value) {
    for (auto& [key, text] : FAttributes) {
        if (key == name) {
            text = std::move(value);
            return;
        }
    }
    FAttributes.emplace_back(std::string(name), std::move(value));
}

const std::string& XmlElement::GetAttribute(std::string_view name) const {
    static const std::string none;
    for (const auto& [key, text] : FAttributes)
        if (key == name)
            return text;
    return none;
}

XmlElement& XmlElement::AppendElement(std::string name) {
    FChildren.push_back(std::make_unique<XmlElement>(std::move(name)));
    return *FChildren.back();
}

void AppendEscaped(std::string& out, std::string_view value) {
    size_t plain = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char* reference = nullptr;
        switch (value[i]) {
        case '&':
            reference = "&amp;";
            break;
        case '"':
            reference = "&quot;";
            break;
        case '<':
            reference = "&lt;";
            break;
        case '>':
            reference = "&gt;";
            break;
        case '\t':
            reference = "&#9;";
            break;
        case '\n':
            reference = "&#10;";
            break;
        case '\r':
            reference = "&#13;";
            break;
        default:
            continue;
        }
        out.append(value, plain, i - plain);
        out += reference;
        plain = i + 1;
    }
    out.append(value, plain);
}

// Our documents are a few levels deep, so recursion is fine here.
void XmlElement::Write(std::string& out, int depth) const {
    out += "\r\n";
    out.append(static_cast<size_t>(depth), '\t');
    out += '<';
    out += FName;
    for (const auto& [key, text] : FAttributes) {
        out += ' ';
        out += key;
        out += "=\"";
        AppendEscaped(out, text);
        out += '"';
    }
    if (FChildren.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const auto& child : FChildren)
        child->Write(out, depth + 1);
    out += "\r\n";
    out.append(static_cast<size_t>(depth), '\t');
    out += "</";
    out += FName;
    out += '>';
}

XmlElement& XmlDocument::EnsureElement(std::string_view name) {
    if (XmlElement* found = FindElement(name))
        return *found;
    FElements.push_back(std::make_unique<XmlElement>(std::string(name)));
    return *FElements.back();
}

XmlElement* XmlDocument::FindElement(std::string_view name) const {
    for (const auto& element : FElements)
        if (element->Name() == name)
            return element.get();
    return nullptr;
}

std::string XmlDocument::SaveToString() const {
    std::string out;
    for (const auto& element : FElements)
        element->Write(out, 0);
    return out;
}

// ---- Reading ----

size_t XmlMemorySource::ReadAt(uint64_t offset, char* buffer, size_t size) {
    if (offset >= FBytes.size())
        return 0;
    const size_t n = std::min<uint64_t>(size, FBytes.size() - offset);
    std::memcpy(buffer, FBytes.data() + offset, n);
    return n;
}

namespace {

// Expat is told the input is in an encoding of ours that maps every byte to one character:
// ASCII to itself, and each byte that is not ASCII (or is a control character XML forbids) to
// U+D600 + byte, a letter, so that such bytes are also accepted inside names. Expat hands out
// UTF-8, and those characters turn back into the bytes they came from. A numeric reference
// to U+D600..U+D6FF therefore reads as that single byte; every other reference gives UTF-8.
constexpr char ByteEncodingName[] = "x-korvane-bytes";
constexpr int ByteBase = 0xD600;

bool Remapped(int b) {
    return b >= 0x80 || (b >= 0x01 && b < 0x20 && b != '\t' && b != '\n' && b != '\r');
}

int XMLCALL ByteEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    if (std::strcmp(name, ByteEncodingName) != 0)
        return XML_STATUS_ERROR;
    for (int b = 0; b < 256; ++b)
        info->map[b] = Remapped(b) ? ByteBase + b : b;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

void AppendRestored(std::string& out, const char* text) {
    const char* run = text;
    const char* s = text;
    while (*s) {
        const auto c = static_cast<unsigned char>(*s);
        if (c < 0x80) {
            ++s;
            continue;
        }
        if (c == 0xED) { // U+D000..U+D7FF; ours are ED 98 80 .. ED 9B BF
            const unsigned cp = ((c & 0x0Fu) << 12) |
                                ((static_cast<unsigned char>(s[1]) & 0x3Fu) << 6) |
                                (static_cast<unsigned char>(s[2]) & 0x3Fu);
            if (cp >= ByteBase && cp < ByteBase + 256) {
                out.append(run, s);
                out += static_cast<char>(cp - ByteBase);
                s += 3;
                run = s;
                continue;
            }
        }
        s += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    }
    out.append(run, s);
}

constexpr size_t FirstChunk = size_t{1} << 16;
// Chunks grow up to this, so that a huge token is not scanned again for every small chunk.
constexpr size_t LastChunk = size_t{1} << 26;

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

// Where a run of the parser starts, for messages that count from the start of the file.
struct Origin {
    uint64_t Offset = 0;
    uint64_t Line = 1;
    uint64_t Column = 0; // applies to the run's first line only
};

// One expat parser over one document of the file: from its origin to the end or to the next
// top-level element.
class Run {
public:
    Run(XmlHandler& handler, const Origin& origin, bool ascii)
        : FParser(XML_ParserCreate(ascii ? "UTF-8" : ByteEncodingName)), FHandler(handler),
          FOrigin(origin) {
        if (!FParser)
            throw std::bad_alloc();
        XML_SetUnknownEncodingHandler(FParser.get(), ByteEncoding, nullptr);
        XML_SetUserData(FParser.get(), this);
        XML_SetElementHandler(FParser.get(), OnStart, OnEnd);
        XML_SetStartDoctypeDeclHandler(FParser.get(), OnDoctype);
    }

    // The origin of the next top-level element, or none when the file is done.
    std::optional<Origin> Parse(XmlSource& source) {
        uint64_t position = FOrigin.Offset;
        size_t chunk = FirstChunk;
        for (;;) {
            void* buffer = XML_GetBuffer(FParser.get(), static_cast<int>(chunk));
            if (!buffer)
                throw EXmlError("Not enough memory to read the XML text");
            const size_t n = source.ReadAt(position, static_cast<char*>(buffer), chunk);
            position += n;
            if (XML_ParseBuffer(FParser.get(), static_cast<int>(n), n == 0) != XML_STATUS_OK)
                return Failed(source);
            if (n == 0)
                return std::nullopt;
            chunk = std::min(chunk * 2, LastChunk);
        }
    }

private:
    std::optional<Origin> Failed(XmlSource& source) {
        if (FFailure)
            std::rethrow_exception(FFailure);
        if (!FRefusal)
            switch (XML_GetErrorCode(FParser.get())) {
            case XML_ERROR_NO_ELEMENTS:
                if (!FSawElement)
                    return std::nullopt; // only a prolog, or nothing at all
                break;
            case XML_ERROR_JUNK_AFTER_DOC_ELEMENT: {
                const Origin next = Here();
                char c = 0;
                if (source.ReadAt(next.Offset, &c, 1) == 1 && c == '<')
                    return next;
                break;
            }
            default:
                break;
            }
        const Origin at = Here();
        const char* what = FRefusal ? FRefusal : XML_ErrorString(XML_GetErrorCode(FParser.get()));
        throw EXmlError(std::string("Invalid XML: ") + what + " (line " + std::to_string(at.Line) +
                        ", column " + std::to_string(at.Column + 1) + ")");
    }

    Origin Here() const {
        const auto line = static_cast<uint64_t>(XML_GetCurrentLineNumber(FParser.get()));
        const auto column = static_cast<uint64_t>(XML_GetCurrentColumnNumber(FParser.get()));
        const auto index = XML_GetCurrentByteIndex(FParser.get());
        Origin at;
        at.Offset = FOrigin.Offset + static_cast<uint64_t>(index < 0 ? 0 : index);
        at.Line = FOrigin.Line + line - 1;
        at.Column = line == 1 ? FOrigin.Column + column : column;
        return at;
    }

    void Stop(const char* refusal) {
        FRefusal = refusal;
        FStopped = true;
        XML_StopParser(FParser.get(), XML_FALSE);
    }

    void Fail() {
        FFailure = std::current_exception();
        FStopped = true;
        XML_StopParser(FParser.get(), XML_FALSE);
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& run = *static_cast<Run*>(data);
        if (run.FStopped)
            return;
        run.FSawElement = true;
        if (++run.FDepth > XmlMaxDepth)
            return run.Stop("elements nested too deeply");
        try {
            run.FName.clear();
            AppendRestored(run.FName, name);
            run.FHandler.StartElement(run.FDepth, run.FName, XmlAttributes(attributes));
        } catch (...) {
            run.Fail();
        }
    }

    static void XMLCALL OnEnd(void* data, const XML_Char*) {
        auto& run = *static_cast<Run*>(data);
        if (run.FStopped)
            return;
        try {
            run.FHandler.EndElement(run.FDepth--);
        } catch (...) {
            run.Fail();
        }
    }

    static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                  int) {
        static_cast<Run*>(data)->Stop("document type declarations are not allowed");
    }

    ParserPtr FParser;
    XmlHandler& FHandler;
    Origin FOrigin;
    int FDepth = 0;
    bool FSawElement = false;
    bool FStopped = false;
    const char* FRefusal = nullptr;
    std::exception_ptr FFailure;
    std::string FName;
};

} // namespace

bool XmlAttributes::Get(std::string_view name, std::string& value) const {
    for (const char** a = FRaw; a && *a; a += 2) {
        if (name == a[0]) {
            value.clear();
            AppendRestored(value, a[1]);
            return true;
        }
    }
    return false;
}

namespace {

// Whether every byte from offset on is one that the byte encoding maps to itself. Such text
// reads the same as UTF-8, which expat decodes faster.
bool IsPlainAscii(XmlSource& source, uint64_t offset) {
    constexpr uint64_t High = 0x8080808080808080u;
    constexpr uint64_t Blanks = 0x2020202020202020u;
    std::vector<char> buffer(FirstChunk);
    while (const size_t n = source.ReadAt(offset, buffer.data(), buffer.size())) {
        size_t i = 0;
        // Eight bytes at a time: none above 0x7F, and a closer look only at words that hold
        // a byte below 0x20 (mostly line ends and tabs).
        for (; i + 8 <= n; i += 8) {
            uint64_t word;
            std::memcpy(&word, buffer.data() + i, 8);
            if (word & High)
                return false;
            if (((word - Blanks) & ~word & High) != 0)
                for (size_t k = i; k < i + 8; ++k)
                    if (Remapped(static_cast<unsigned char>(buffer[k])))
                        return false;
        }
        for (; i < n; ++i)
            if (Remapped(static_cast<unsigned char>(buffer[i])))
                return false;
        offset += n;
    }
    return true;
}

} // namespace

void ParseXml(XmlSource& source, XmlHandler& handler) {
    Origin origin;
    char bom[3] = {};
    if (source.ReadAt(0, bom, 3) == 3 && std::memcmp(bom, "\xEF\xBB\xBF", 3) == 0)
        origin.Offset = 3;
    const bool ascii = IsPlainAscii(source, origin.Offset);
    std::optional<Origin> next = origin;
    while (next)
        next = Run(handler, *next, ascii).Parse(source);
}

} // namespace korvane
