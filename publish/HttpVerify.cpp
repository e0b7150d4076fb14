#include "publish/HttpVerify.h"

#include "model/EntryName.h"
#include "model/Exception.h"
#include "model/ListRows.h"
#include "model/PatchList.h"
#include "workers/ArchiveCheck.h"
#include "workers/WorkPool.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace korvane {

namespace {

struct TCurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using TCurl = std::unique_ptr<CURL, TCurlDeleter>;

TCurl NewHandle(const std::string& url, const THttpSettings& settings) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    TCurl curl(curl_easy_init());
    if (!curl)
        throw Exception("libcurl cannot start a transfer");
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, settings.ConnectTimeout);
    // A large archive may take long; a transfer that stops moving may not.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, settings.StallTimeout);
    // What the client gets, not what a cache in between kept.
    curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "identity");
    return curl;
}

// One transfer's outcome: the HTTP status (0 when none came) and libcurl's error.
struct TFetch {
    long Status = 0;
    std::string Error;
    bool Retry() const { return !Error.empty() || Status >= 500; }
};

template <class Sink>
TFetch Fetch(const std::string& url, const THttpSettings& settings, Sink& sink) {
    TCurl curl = NewHandle(url, settings);
    using TWrite = size_t (*)(char*, size_t, size_t, void*);
    TWrite write = [](char* data, size_t size, size_t count, void* user) -> size_t {
        (*static_cast<Sink*>(user))(data, size * count);
        return size * count;
    };
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
    TFetch fetch;
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK)
        fetch.Error = *error ? error : curl_easy_strerror(code);
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &fetch.Status);
    return fetch;
}

std::string Describe(const TFetch& fetch) {
    return fetch.Error.empty() ? "HTTP status " + std::to_string(fetch.Status) : fetch.Error;
}

// bytes: what the last try received.
std::vector<std::string> CheckRemoteArchive(const std::string& base, const TPatchItem& entry,
                                            const THttpSettings& settings, int64_t& bytes) {
    if (std::string why = EntryNameProblem(entry.FileName); !why.empty())
        return {"archive " + entry.FileName + ": " + why};
    const std::string url = ArchiveUrl(base, entry.FileName);
    for (int attempt = 0;; ++attempt) {
        // Checked as it arrives; an error page's verdict is dropped below.
        TArchiveCheck check(entry);
        auto sink = [&](const char* data, size_t count) { check.Add(data, count); };
        const TFetch fetch = Fetch(url, settings, sink);
        bytes = static_cast<int64_t>(check.BytesSeen());
        if (fetch.Error.empty() && fetch.Status == 200)
            return check.Finish();
        if (fetch.Error.empty() && (fetch.Status == 404 || fetch.Status == 410))
            return {"archive " + entry.FileName + " is missing"};
        if (!fetch.Retry() || attempt >= settings.Retries)
            return {"archive " + entry.FileName + " cannot be read: " + Describe(fetch)};
    }
}

} // namespace

std::string ArchiveUrl(const std::string& base, std::string_view name) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string url = base;
    for (const unsigned char c : name) {
        if (c == '\\')
            url += '/';
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~')
            url += static_cast<char>(c);
        else {
            url += '%';
            url += Digits[c >> 4];
            url += Digits[c & 15];
        }
    }
    return url;
}

TRemoteReport VerifyUrl(std::string base, const THttpSettings& settings,
                        const TVerifyHooks& hooks) {
    if (base.empty() || base.back() != '/')
        base += '/';
    TRemoteReport report;
    report.IndexUrl = base + PatchListName;
    std::string index;
    auto sink = [&](const char* data, size_t count) { index.append(data, count); };
    for (int attempt = 0;; ++attempt) {
        index.clear();
        const TFetch fetch = Fetch(report.IndexUrl, settings, sink);
        if (fetch.Error.empty() && fetch.Status == 200)
            break;
        if (!fetch.Retry() || attempt >= settings.Retries)
            throw Exception("Cannot fetch " + report.IndexUrl + ": " + Describe(fetch));
    }
    auto entries = NewItemMap<TPatchItem>();
    ParsePatchList(index, report.IndexUrl, *entries, settings.CodePage);
    const auto rows = RowsInListOrder(*entries);
    report.Checked = rows.size();
    if (hooks.Start) // the index does not give archive sizes
        hooks.Start(static_cast<int64_t>(rows.size()), -1);
    std::vector<std::vector<std::string>> problems(rows.size());
    RunPool(
        rows.size(), settings.Jobs,
        [&](size_t i) {
            if (hooks.Stop && hooks.Stop())
                return;
            int64_t bytes = 0;
            problems[i] = CheckRemoteArchive(base, *rows[i], settings, bytes);
            if (hooks.EntryDone)
                hooks.EntryDone(bytes);
        },
        hooks.Tick);
    for (size_t i = 0; i < rows.size(); ++i)
        if (!problems[i].empty())
            report.Entries.push_back({rows[i]->Original().FileName, std::move(problems[i])});
    return report;
}

} // namespace korvane
