#pragma once

#include "publish/DestNames.h"
#include "workers/VerifyProject.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Checking a published patch set the way a client reads it: over HTTP(S), with libcurl.

struct THttpSettings {
    int Jobs = 4;                           // archives fetched at once
    long ConnectTimeout = 10;               // seconds
    long StallTimeout = 30;                 // seconds without a byte before a transfer is given up
    int Retries = 2;                        // further tries after a failed transfer or a 5xx answer
    TCodePage CodePage{TCodePage::Default}; // of the names in the index
    std::string CaFile; // trusted CAs; "" for CURL_CA_BUNDLE, SSL_CERT_FILE or the system's
    // Names in requests: percent-encoded UTF-8, or the code page's bytes percent-encoded, as
    // a client of that code page asks for them.
    TNameForm UrlNames = TNameForm::Utf8;
};

struct TRemoteReport {
    std::string IndexUrl;
    size_t Checked = 0;
    // What makes the index unusable to a client (not a patch list, too large, encoded); no
    // archive is checked then.
    std::string IndexProblem;
    std::vector<TEntryProblems> Entries; // list order, only those with problems
};

// The address of an entry's archive: base (ends with '/') plus the name with '\\' as '/', each
// byte outside the unreserved characters percent-encoded (names are UTF-8).
std::string ArchiveUrl(const std::string& base, std::string_view name);
// The same with the name as names gives it (in a code page: each level converted on its own);
// nothing when names cannot hold it.
std::optional<std::string> ArchiveUrl(const std::string& base, std::string_view name,
                                      TDestNames& names);

// Fetches base + "patchlist.xml", then every archive it lists (settings.Jobs at once), each
// checked as it arrives with the core's archive check. A missing archive (404) and a transfer
// that keeps failing are problems of their entry; an index a client cannot use is the
// report's IndexProblem. Raises Exception when the index cannot be fetched or read. Bodies are
// bounded (the index by MaxIndexBytes, an archive by what its entry allows) and never decoded;
// hooks.Stop ends every transfer at once. hooks: Start, EntryDone (bytes received), Tick, Stop as
// for a project; Start is given -1 bytes (the index does not give archive sizes).
TRemoteReport VerifyUrl(std::string base, const THttpSettings& settings,
                        const TVerifyHooks& hooks = {});

} // namespace korvane
