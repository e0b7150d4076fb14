#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// Our XML layer over expat. Texts are bytes as the file system gives them: whatever bytes a
// name holds are written unchanged and read back unchanged, valid UTF-8 or not.

// An element of a document we write: a name, attributes in the order first set, child
// elements. Text content is neither kept nor written.
class XmlElement {
public:
    explicit XmlElement(std::string name) : FName(std::move(name)) {}

    const std::string& Name() const { return FName; }
    void SetAttribute(std::string_view name, std::string value);
    const std::string& GetAttribute(std::string_view name) const; // "" when absent

    XmlElement& AppendElement(std::string name);
    size_t ChildCount() const { return FChildren.size(); }
    XmlElement& Child(size_t index) const { return *FChildren[index]; }

private:
    friend class XmlDocument;
    void Write(std::string& out, int depth) const;

    std::string FName;
    std::vector<std::pair<std::string, std::string>> FAttributes;
    std::vector<std::unique_ptr<XmlElement>> FChildren;
};

class XmlDocument {
public:
    // The first top-level element of that name, added as the last one when there is none.
    XmlElement& EnsureElement(std::string_view name);
    XmlElement* FindElement(std::string_view name) const;

    // Indented form: CR LF and one TAB per level stand before every tag, so the text begins
    // with CR LF and ends with the last tag. No declaration.
    std::string SaveToString() const;

private:
    std::vector<std::unique_ptr<XmlElement>> FElements;
};

// Attribute value text as written between quotes: & " < > and the three white-space controls
// (which a reader would otherwise turn into blanks) become references.
void AppendEscaped(std::string& out, std::string_view value);

// Where the reader takes its bytes from. Reading by offset lets it start a new document after
// a top-level element, so that files with several top-level elements are read.
class XmlSource {
public:
    virtual ~XmlSource() = default;
    // Up to size bytes from offset, 0 at the end. Raises on a read error.
    virtual size_t ReadAt(uint64_t offset, char* buffer, size_t size) = 0;
};

class XmlMemorySource : public XmlSource {
public:
    explicit XmlMemorySource(std::string_view bytes) : FBytes(bytes) {}
    size_t ReadAt(uint64_t offset, char* buffer, size_t size) override;

private:
    std::string_view FBytes;
};

// The attributes of one start tag, valid during the StartElement call only.
class XmlAttributes {
public:
    explicit XmlAttributes(const char** raw) : FRaw(raw) {}
    // The value of the attribute named exactly name, references decoded; false when absent.
    bool Get(std::string_view name, std::string& value) const;

private:
    const char** FRaw;
};

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    // depth is 1 for a top-level element. Exceptions leave ParseXml unchanged.
    virtual void StartElement(int depth, std::string_view name,
                              const XmlAttributes& attributes) = 0;
    virtual void EndElement(int depth) { (void)depth; }
};

// Elements deeper than this are refused: expat keeps every open element.
inline constexpr int XmlMaxDepth = 1 << 17;

// Reads well-formed XML strictly and reports elements to handler. Accepted beyond one
// document: a UTF-8 byte-order mark, several top-level elements, and a file with no element
// at all (nothing is reported). Refused with EXmlError: malformed markup, document type
// declarations (and so every entity beyond the predefined ones), nesting deeper than
// XmlMaxDepth. Numeric references to U+D600..U+D6FF read as single bytes (see the .cpp).
void ParseXml(XmlSource& source, XmlHandler& handler);

} // namespace korvane
