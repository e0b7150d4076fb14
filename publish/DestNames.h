#pragma once

#include "model/CodePage.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// How archive names are held at a destination and asked for in URLs. The project folder holds
// them in UTF-8, and so does DEST unless told otherwise; a client that percent-encodes the
// names of its ANSI code page asks for the code page's bytes, which a web server serving DEST
// as files finds only when DEST holds the names in that code page.
enum class TNameForm { Utf8, CodePage };

class TDestNames {
public:
    TDestNames() = default; // UTF-8
    // form CodePage with a UTF-8 code page is UTF-8.
    TDestNames(TNameForm form, const TCodePage& codePage);
    // From Form(): UTF-8 for an empty one.
    static TDestNames OfForm(const std::string& form);

    bool InCodePage() const { return FCodePage.has_value(); }
    // What the publish record keeps: empty for UTF-8, or the code page's name.
    std::string Form() const { return FCodePage ? FCodePage->Name() : std::string(); }

    // The name (levels separated by '\\') as DEST holds it, with '/' between levels; nothing
    // when the code page cannot hold a level or a level would read as another name. Each level
    // is converted on its own: in a double-byte code page a character may end in the byte of
    // '\\', and none may bring a '/'.
    std::optional<std::string> Find(std::string_view name);
    // The same, raising EPublishRefused for a name DEST cannot hold.
    std::string Path(std::string_view name);

private:
    std::optional<TCodePage> FCodePage;
};

} // namespace korvane
