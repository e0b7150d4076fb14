/*
 * Reads S3's XML answers with expat through a base collector. The collector tracks the path of
 * element names below the root and hands each element's gathered text to a subclass when the
 * element closes. TListCollector turns that stream into a listing page, starting a new object at
 * each Contents element. TFirstText keeps the text of the first closed element whose last name
 * matches. Only listings refuse a body that declares a document type.
 */
#include "publish/S3Xml.h"

#include "model/WholeNumber.h"

#include <expat.h>

#include <charconv>
#include <memory>
#include <stdexcept>

namespace korvane {

namespace {

// Collects the text of elements by their path below the root, e.g. "Contents/Key".
class TTextCollector {
public:
    virtual ~TTextCollector() = default;
    virtual void Start(const std::string& path) { (void)path; }
    virtual void Text(const std::string& path, const std::string& text) = 0;

    // The whole body goes through in one call, marked final. The result is false on any expat
    // error; the unique_ptr frees the parser either way.
    bool Parse(std::string_view xml) {
        std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
            XML_ParserCreate("UTF-8"), &XML_ParserFree);
        XML_SetUserData(parser.get(), this);
        XML_SetElementHandler(parser.get(), &OnStart, &OnEnd);
        XML_SetCharacterDataHandler(parser.get(), &OnText);
        // No document type: no entities beyond the predefined ones.
        XML_SetStartDoctypeDeclHandler(parser.get(), &OnDoctype);
        return XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), 1) ==
               XML_STATUS_OK;
    }

private:
    static void OnStart(void* self, const XML_Char* name, const XML_Char**) {
        auto& c = *static_cast<TTextCollector*>(self);
        // Each start records the path length before this element so that OnEnd can cut back to it.
        // The root records 0 and adds no name, so <ListBucketResult><Contents><Key> gives the path
        // "Contents/Key".
        c.FDepthLengths.push_back(c.FPath.size());
        if (c.FDepthLengths.size() > 1) // the root's name is not part of the path
            c.FPath += (c.FPath.empty() ? "" : "/") + std::string(name);
        // Clearing at every start and end means an element's text is only what follows its last
        // child. A parent's text before its first child is dropped.
        c.FText.clear();
        c.Start(c.FPath);
    }
    static void OnEnd(void* self, const XML_Char*) {
        auto& c = *static_cast<TTextCollector*>(self);
        // Called for every element, the root included, whose path is "".
        c.Text(c.FPath, c.FText);
        c.FText.clear();
        c.FPath.resize(c.FDepthLengths.back());
        c.FDepthLengths.pop_back();
    }
    static void OnText(void* self, const XML_Char* text, int size) {
        static_cast<TTextCollector*>(self)->FText.append(text, static_cast<size_t>(size));
    }
    static void OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        // The flag only records a document type; parsing goes on, and callers decide whether to
        // refuse the body.
        static_cast<TTextCollector*>(self)->FDoctype = true;
    }

protected:
    bool FDoctype = false;

private:
    std::string FPath;
    std::string FText;
    std::vector<size_t> FDepthLengths;
};

// Removes exactly one pair of surrounding quotes: "\"abc\"" becomes "abc". A lone quote, or a
// value with no quotes, is returned unchanged.
std::string Unquote(std::string etag) {
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"')
        etag = etag.substr(1, etag.size() - 2);
    return etag;
}

class TListCollector : public TTextCollector {
public:
    TS3ListPage Page;
    void Start(const std::string& path) override {
        // The object is appended when Contents opens, so the Key, ETag and Size texts, which close
        // inside it, fill back().
        if (path == "Contents")
            Page.Objects.emplace_back();
    }
    void Text(const std::string& path, const std::string& text) override {
        if (path == "IsTruncated")
            Page.Truncated = text == "true";
        else if (path == "NextContinuationToken")
            Page.NextToken = text;
        else if (path == "Contents/Key")
            Page.Objects.back().Key = text;
        else if (path == "Contents/ETag")
            Page.Objects.back().ETag = Unquote(text);
        else if (path == "Contents/Size")
            Page.Objects.back().Size = ParseWhole<uint64_t>(text).value_or(0);
    }
    bool Valid() const { return !FDoctype; }
};

class TFirstText : public TTextCollector {
public:
    explicit TFirstText(std::string_view name) : FName(name) {}
    std::string Found;
    bool Done = false;
    // Only the last name in the path is compared, so a match can sit at any depth; the root
    // itself, with path "", never matches. Done keeps the first element to close, which for nested
    // elements of the same name is the inner one.
    void Text(const std::string& path, const std::string& text) override {
        const size_t slash = path.rfind('/');
        const std::string_view last = slash == std::string::npos
                                          ? std::string_view(path)
                                          : std::string_view(path).substr(slash + 1);
        if (!Done && last == FName) {
            Found = text;
            Done = true;
        }
    }

private:
    // A view, so the name passed in must outlive the collector, as it does in XmlElementText.
    std::string_view FName;
};

} // namespace

TS3ListPage ParseListPage(std::string_view xml) {
    TListCollector collector;
    if (!collector.Parse(xml) || !collector.Valid())
        throw std::runtime_error("the storage's listing is not valid XML");
    // A truncated page can only be continued with a token, so an empty one is refused here.
    if (collector.Page.Truncated && collector.Page.NextToken.empty())
        throw std::runtime_error("the storage's listing is cut off without a continuation token");
    return std::move(collector.Page);
}

std::string XmlElementText(std::string_view xml, std::string_view name) {
    TFirstText collector(name);
    // A body expat cannot parse yields "". A document type is not refused here.
    if (!collector.Parse(xml))
        return {};
    return collector.Found;
}

} // namespace korvane
