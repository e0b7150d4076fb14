/*
 * Turns archive names, whose levels are separated by '\\', into paths at DEST. Without a code page
 * each level is copied unchanged; with one, each level is converted into it on its own. Find gives
 * nothing for a name the code page cannot hold, and Path raises for it instead.
 */
#include "publish/DestNames.h"

#include "publish/Publish.h"

namespace korvane {

TDestNames::TDestNames(TNameForm form, const TCodePage& codePage) {
    // A UTF-8 code page leaves FCodePage empty, so InCodePage and Form then report UTF-8.
    if (form == TNameForm::CodePage && !codePage.IsUtf8())
        FCodePage.emplace(codePage);
}

TDestNames TDestNames::OfForm(const std::string& form) {
    return form.empty() ? TDestNames() : TDestNames(TNameForm::CodePage, TCodePage(form));
}

std::optional<std::string> TDestNames::Find(std::string_view name) {
    std::string path;
    for (size_t start = 0;;) {
        const size_t end = name.find('\\', start);
        // Example: "a\\b" gives level "a", then "a/", then level "b" up to npos, and finally
        // "a/b".
        const std::string_view level = name.substr(start, end - start);
        if (!FCodePage) {
            path += level;
        } else {
            const auto bytes = FCodePage->ToIndex(level);
            // A level that converts to nothing, "." or "..", or that holds '/' or NUL, would name
            // another file or split into two levels, so the whole name is refused.
            if (!bytes || bytes->empty() || *bytes == "." || *bytes == ".." ||
                bytes->find_first_of(std::string_view("/\0", 2)) != std::string::npos)
                return std::nullopt;
            path += *bytes;
        }
        if (end == std::string_view::npos)
            return path;
        path += '/';
        start = end + 1;
    }
}

std::string TDestNames::Path(std::string_view name) {
    if (auto path = Find(name))
        return std::move(*path);
    // Find fails only when a code page is set, so FCodePage is never empty here.
    throw EPublishRefused(std::string(name) + ": the code page " + FCodePage->Name() +
                          " cannot hold this name at DEST");
}

} // namespace korvane
