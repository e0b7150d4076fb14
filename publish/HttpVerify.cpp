/*
 * Checks over HTTP what a client would get from a published folder: VerifyUrl fetches the patch
 * list at base, parses it, builds each archive's URL, then checks the archives in a worker pool.
 * Fetch runs one libcurl transfer, streaming the body into a sink and catching content headers
 * through OnHeader. CheckRemoteArchive feeds each archive's bytes into TArchiveCheck as they
 * arrive. The index and each archive are retried on retryable failures up to settings.Retries
 * times, and a stop returns what was found so far.
 */
#include "publish/HttpVerify.h"

#include "model/EntryName.h"
#include "model/Exception.h"
#include "model/ListRows.h"
#include "model/PatchList.h"
#include "publish/CurlSetup.h"
#include "workers/ArchiveCheck.h"
#include "workers/WorkPool.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace korvane {

namespace {

struct TCurlDeleter {
    // Frees the easy handle when the TCurl goes out of scope, on every return or throw.
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using TCurl = std::unique_ptr<CURL, TCurlDeleter>;

struct THeaderList {
    // Owns the header list, which outlives the transfer in Fetch because libcurl reads it during
    // curl_easy_perform.
    curl_slist* List = nullptr;
    ~THeaderList() { curl_slist_free_all(List); }
};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// One transfer's outcome: the HTTP status (0 when none came), libcurl's error and the headers
// of the last answer that matter here.
struct TFetch {
    long Status = 0;
    CURLcode Code = CURLE_OK;
    std::string Error;
    std::string ContentType;
    std::string ContentEncoding;
    bool Stopped = false;
    bool Cut = false; // the sink wanted no more
    std::string Head; // the body's first bytes
    // A libcurl error is retried only when libcurl calls it retryable and the sink did not cut the
    // transfer, since a cut would recur; an HTTP answer is retried only on status 500 or above.
    bool Retry() const { return Code != CURLE_OK ? !Cut && CurlRetryable(Code) : Status >= 500; }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    // Called for each header line. A status line starts a new answer after a redirect, so the
    // headers kept are the last answer's. Lines without ':' are skipped, and values are trimmed at
    // both ends and kept short. Returning the full size lets libcurl go on.
    auto& fetch = *static_cast<TFetch*>(user);
    const std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) { // a new answer (after a redirect)
        fetch.ContentType.clear();
        fetch.ContentEncoding.clear();
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return size * count;
    const std::string name = Lower(std::string(line.substr(0, colon)));
    std::string value(line.substr(colon + 1));
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.pop_back();
    value.erase(0, std::min(value.find_first_not_of(" \t"), value.size()));
    if (name == "content-type")
        fetch.ContentType = QuoteShort(value, 60);
    else if (name == "content-encoding")
        fetch.ContentEncoding = QuoteShort(value, 40);
    return size * count;
}

// sink(data, count) returns false to read no further.
template <class Sink>
TFetch Fetch(const std::string& url, const THttpSettings& settings,
             const std::function<bool()>& stop, Sink& sink) {
    // A fresh handle for each transfer, freed on return. Because redirects are followed,
    // OnHeader's reset matters.
    CurlGlobalInit();
    TCurl curl(curl_easy_init());
    if (!curl)
        throw Exception("libcurl cannot start a transfer");
    TCurlSetup setup;
    setup.ConnectTimeout = settings.ConnectTimeout;
    setup.StallSeconds = settings.StallTimeout;
    setup.FollowRedirects = true;
    setup.CaFile = settings.CaFile;
    setup.Stop = stop;
    SetUpCurl(curl.get(), setup);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // What the client gets, not what a cache in between kept or packed.
    THeaderList headers;
    headers.List = curl_slist_append(nullptr, "Accept-Encoding: identity");
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.List);

    struct TContext {
        Sink* Out;
        TFetch* Fetch;
    };
    TFetch fetch;
    TContext context{&sink, &fetch};
    using TWrite = size_t (*)(char*, size_t, size_t, void*);
    // A lambda with no captures converts to the plain function pointer libcurl needs; the sink and
    // fetch reach it through WRITEDATA. Head keeps the first 64 bytes across calls. Returning 0
    // when the sink refuses makes libcurl end the transfer with an error, and Cut tells that error
    // apart from a real one.
    TWrite write = [](char* data, size_t size, size_t count, void* user) -> size_t {
        auto& c = *static_cast<TContext*>(user);
        const size_t n = size * count;
        if (c.Fetch->Head.size() < 64)
            c.Fetch->Head.append(data, std::min(n, 64 - c.Fetch->Head.size()));
        if (!(*c.Out)(data, n)) {
            c.Fetch->Cut = true;
            return 0;
        }
        return n;
    };
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &fetch);
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    fetch.Code = curl_easy_perform(curl.get());
    if (fetch.Code != CURLE_OK)
        fetch.Error = QuoteShort(*error ? error : curl_easy_strerror(fetch.Code), 200);
    fetch.Stopped = fetch.Code == CURLE_ABORTED_BY_CALLBACK;
    // Read even after an error; Status stays 0 when no answer came.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &fetch.Status);
    return fetch;
}

std::string Describe(const TFetch& fetch) {
    return fetch.Error.empty() ? "HTTP status " + std::to_string(fetch.Status) : fetch.Error;
}

std::string Quoted(const std::string& head) {
    return "\"" + QuoteShort(head, 40) + "\"";
}

// A web server's page for a missing file, served with 200 (a "soft 404").
bool LooksLikePage(const TFetch& fetch) {
    // A text, HTML or XML content type, or a body whose first non-blank byte is '<', counts as a
    // page.
    const std::string type = Lower(fetch.ContentType);
    if (type.rfind("text/", 0) == 0 || type.find("html") != std::string::npos ||
        type.find("xml") != std::string::npos)
        return true;
    const size_t start = fetch.Head.find_first_not_of(" \t\r\n");
    return start != std::string::npos && fetch.Head[start] == '<';
}

std::string UnaskedEncoding(const TFetch& fetch) {
    // Fetch sent Accept-Encoding: identity, so any other encoding means the bytes are not the file
    // as stored. The result is empty when there is no encoding.
    const std::string encoding = Lower(fetch.ContentEncoding);
    if (encoding.empty() || encoding == "identity")
        return {};
    return "arrives with Content-Encoding \"" + fetch.ContentEncoding +
           "\" though none was asked for";
}

// bytes: what the last try received. No problems when stopped.
std::vector<std::string> CheckRemoteArchive(const std::string& url, const TPatchItem& entry,
                                            const THttpSettings& settings,
                                            const std::function<bool()>& stop, int64_t& bytes) {
    // A name that fails the entry check is reported and never fetched. An empty URL means
    // ArchiveUrl could not write the name.
    if (std::string why = EntryNameProblem(entry.FileName); !why.empty())
        return {"archive " + entry.FileName + ": " + why};
    if (url.empty())
        return {"archive " + entry.FileName + ": the name cannot be written in " +
                settings.CodePage.Name()};
    // attempt counts from 0, so Retries 2 allows three tries. Each try gets a fresh TArchiveCheck,
    // so a cut try's bytes do not mix in. The sink ends the transfer once more bytes arrive than
    // the entry allows.
    for (int attempt = 0;; ++attempt) {
        // Checked as it arrives; an error page's verdict is dropped below.
        TArchiveCheck check(entry);
        bool tooLong = false;
        auto sink = [&](const char* data, size_t count) {
            check.Add(data, count);
            tooLong = check.BytesSeen() > check.MaxBytes();
            return !tooLong;
        };
        const TFetch fetch = Fetch(url, settings, stop, sink);
        bytes = static_cast<int64_t>(check.BytesSeen());
        if (fetch.Stopped)
            return {};
        // A 200 counts as answered even with an error when the sink cut the transfer. The checks
        // then run in order: an unasked encoding, a page instead of an archive (only when the
        // header does not look right), too many bytes, then the check's own verdict.
        const bool answered = fetch.Status == 200 && (fetch.Error.empty() || fetch.Cut);
        if (answered) {
            if (std::string why = UnaskedEncoding(fetch); !why.empty())
                return {"archive " + entry.FileName + " " + why};
            if (!check.HeaderLooksRight() && LooksLikePage(fetch))
                return {"archive " + entry.FileName + " is not an archive: the server sent " +
                        (fetch.ContentType.empty() ? "a page" : fetch.ContentType) + " beginning " +
                        Quoted(fetch.Head)};
            if (tooLong)
                return {"archive " + entry.FileName +
                        " is longer than its entry allows (more than " +
                        std::to_string(check.MaxBytes()) + " bytes)"};
            return check.Finish();
        }
        // 404 and 410 mean missing. Anything else is retried while Retry allows and tries remain,
        // then reported with libcurl's error or the status.
        if ((fetch.Error.empty() || fetch.Cut) && (fetch.Status == 404 || fetch.Status == 410))
            return {"archive " + entry.FileName + " is missing"};
        if (!fetch.Retry() || attempt >= settings.Retries)
            return {"archive " + entry.FileName + " cannot be read from " + url + ": " +
                    Describe(fetch)};
    }
}

// Why a client could not use the index, or "" when its bytes are a patch list; entries then
// holds them.
std::string ReadIndex(const std::string& index, const std::string& url, const TFetch& fetch,
                      const TCodePage& codePage, tStringHash<TPatchItem>& entries) {
    if (std::string why = UnaskedEncoding(fetch); !why.empty())
        return url + ": the index " + why;
    try {
        ParsePatchList(index, url, entries, codePage);
        // A document with another root is not a patch list either, even if it parsed.
        if (const std::string root = ForeignRoot(index); !root.empty())
            return NotAPatchList(url, root);
    } catch (const EXmlError&) {
        // An XML error is passed on unless the bytes look like a page and the content type is not
        // XML; such a page gets a message naming its type and first bytes.
        if (!LooksLikePage(fetch) || Lower(fetch.ContentType).find("xml") != std::string::npos)
            throw;
        return url + ": the index is not a patch list: the server sent " +
               (fetch.ContentType.empty() ? std::string("a page") : fetch.ContentType) +
               " beginning " + Quoted(fetch.Head);
    }
    return {};
}

} // namespace

namespace {

// Appends bytes percent-encoded: every byte outside the unreserved characters as %XX.
void AppendEncoded(std::string& url, std::string_view bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (const unsigned char c : bytes) {
        // Each byte outside A–Z, a–z, 0–9 and -._~ becomes '%' and two hex digits: a space, 0x20,
        // gives 2 from c >> 4 and 0 from c & 15, so "%20".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~')
            url += static_cast<char>(c);
        else {
            url += '%';
            url += Digits[c >> 4];
            url += Digits[c & 15];
        }
    }
}

} // namespace

std::optional<std::string> ArchiveUrl(const std::string& base, std::string_view name,
                                      TDestNames& names) {
    // Gives nullopt when names has no path for the entry. Each segment between '/' is encoded on
    // its own and the '/' kept, so a path "maps/big map.pak" gives base + "maps/big%20map.pak". On
    // the last segment end is npos, and substr stops at the string's end.
    const auto path = names.Find(name);
    if (!path)
        return std::nullopt;
    std::string url = base;
    for (size_t start = 0;;) {
        const size_t end = path->find('/', start);
        AppendEncoded(url, std::string_view(*path).substr(start, end - start));
        if (end == std::string::npos)
            return url;
        url += '/';
        start = end + 1;
    }
}

std::string ArchiveUrl(const std::string& base, std::string_view name) {
    TDestNames utf8;
    // Falls back to base when the name has no path.
    return ArchiveUrl(base, name, utf8).value_or(base);
}

TRemoteReport VerifyUrl(std::string base, const THttpSettings& settings,
                        const TVerifyHooks& hooks) {
    // base always ends with '/', so PatchListName and the archive paths are appended to it.
    if (base.empty() || base.back() != '/')
        base += '/';
    TRemoteReport report;
    report.IndexUrl = base + PatchListName;
    std::string index;
    bool tooLarge = false;
    auto sink = [&](const char* data, size_t count) {
        // The sink stops once the index would pass MaxIndexBytes. The size is reported only with a
        // 200; otherwise the try counts as failed.
        tooLarge = index.size() + count > MaxIndexBytes;
        if (!tooLarge)
            index.append(data, count);
        return !tooLarge;
    };
    TFetch fetch;
    for (int attempt = 0;; ++attempt) {
        index.clear();
        fetch = Fetch(report.IndexUrl, settings, hooks.Stop, sink);
        if (fetch.Stopped)
            return report;
        if (tooLarge && fetch.Status == 200) {
            // MaxIndexBytes >> 20 gives MiB, e.g. 33554432 >> 20 = 32.
            report.IndexProblem = report.IndexUrl + ": the index is larger than " +
                                  std::to_string(MaxIndexBytes >> 20) + " MiB; it begins " +
                                  Quoted(fetch.Head);
            return report;
        }
        if (fetch.Error.empty() && fetch.Status == 200)
            break;
        // A failed index fetch throws, while a bad index is reported.
        if (!fetch.Retry() || attempt >= settings.Retries)
            throw Exception("Cannot fetch " + report.IndexUrl + ": " + Describe(fetch));
    }
    auto entries = NewItemMap<TPatchItem>();
    report.IndexProblem = ReadIndex(index, report.IndexUrl, fetch, settings.CodePage, *entries);
    if (!report.IndexProblem.empty())
        return report;
    // Swapping with an empty string frees the index's memory before the archive checks start.
    std::string().swap(index);
    const auto rows = RowsInListOrder(*entries);
    report.Checked = rows.size();
    if (hooks.Start) // the index does not give archive sizes
        hooks.Start(static_cast<int64_t>(rows.size()), -1);
    // Here, not in the pool: a code page's converter is not shared between threads.
    std::vector<std::string> urls(rows.size());
    TDestNames names(settings.UrlNames, settings.CodePage);
    // A name with no path gets an empty URL, which CheckRemoteArchive reports.
    for (size_t i = 0; i < rows.size(); ++i)
        urls[i] = ArchiveUrl(base, rows[i]->FileName, names).value_or("");
    std::vector<std::vector<std::string>> problems(rows.size());
    // Each task writes only its own slot in problems, so the tasks share nothing. A stop skips
    // tasks not yet started and leaves their slots empty.
    RunPool(
        rows.size(), settings.Jobs,
        [&](size_t i) {
            if (hooks.Stop && hooks.Stop())
                return;
            int64_t bytes = 0;
            problems[i] = CheckRemoteArchive(urls[i], *rows[i], settings, hooks.Stop, bytes);
            if (hooks.EntryDone)
                hooks.EntryDone(bytes);
        },
        hooks.Tick);
    // Problems are gathered in list order, under the entry's Original() file name.
    for (size_t i = 0; i < rows.size(); ++i)
        if (!problems[i].empty())
            report.Entries.push_back({rows[i]->Original().FileName, std::move(problems[i])});
    return report;
}

} // namespace korvane
