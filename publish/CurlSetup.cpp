/*
 * Sets up libcurl handles, runs libcurl's global init once per process, sorts failure codes into
 * ones worth another try and not, and shortens server text for messages. CurlGlobalInit is meant
 * to run before any handle is made, as libcurl requires of its global init. SetUpCurl takes the CA
 * file from setup or, failing that, from the environment. The stop callback gets a pointer into
 * setup, which is why setup must stay alive until the transfer ends.
 */
#include "publish/CurlSetup.h"

#include <cstdlib>
#include <mutex>

namespace korvane {

namespace {

// An unset variable and one set to an empty text both give "", so callers treat them alike.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// libcurl calls this during the transfer; the byte counts are ignored and Stop is asked each time.
// A non-zero return makes libcurl abort the transfer.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& stop = *static_cast<const std::function<bool()>*>(user);
    return stop() ? 1 : 0;
}

} // namespace

void CurlGlobalInit() {
    static std::once_flag once;
    // call_once makes concurrent first callers wait until init is done; later calls do nothing.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SetUpCurl(CURL* curl, const TCurlSetup& setup) {
    // Keeps libcurl from using signals for its timeouts, which a program with threads needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, setup.FollowRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MaxRedirects);
    // What arrives is what a client gets: gzip stays gzip.
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl reads neither variable itself; the curl tool and OpenSSL's users do.
    std::string caFile = setup.CaFile;
    // The first non-empty source wins: setup.CaFile, then CURL_CA_BUNDLE, then SSL_CERT_FILE. With
    // CaFile empty and only SSL_CERT_FILE set, that file is used.
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"})
        if (caFile.empty())
            caFile = Environment(name);
    if (!caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    // SSL_CERT_DIR counts only when setup names no CA file; it can sit beside a CA file taken from
    // the environment.
    if (const std::string dir = Environment("SSL_CERT_DIR"); !dir.empty() && setup.CaFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAPATH, dir.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, setup.ConnectTimeout);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, LowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, setup.StallSeconds);
    if (setup.Stop) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        // A pointer to setup.Stop, not a copy.
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &setup.Stop);
        // libcurl calls the progress callback only with NOPROGRESS off.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
}

bool CurlRetryable(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_READ_ERROR:
        return true;
    default:
        return false;
    }
}

std::string QuoteShort(std::string_view text, size_t max) {
    std::string out;
    for (const unsigned char c : text) {
        // The check comes before each character is added, so a text of exactly max characters gets
        // no dots. With max 3, "abcdef" gives "abc..." and "abc" stays "abc".
        if (out.size() >= max) {
            out += "...";
            break;
        }
        // Newlines and tabs become spaces; other control bytes and every byte of 0x7F or above
        // become '?', one per byte, so each byte of a multi-byte character shows as its own '?'.
        out += c >= ' ' && c < 0x7F                  ? static_cast<char>(c)
               : c == '\n' || c == '\r' || c == '\t' ? ' '
                                                     : '?';
    }
    return out;
}

} // namespace korvane
