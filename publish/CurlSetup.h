#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvane {

// The one libcurl set-up of every HTTP(S) transfer Korvane makes (the check of a published set
// and object storage), so that a server gets the same bounds everywhere.

inline constexpr long MaxRedirects = 10;
// A transfer slower than this for the whole stall time is cut: a trickle ends as a stall does.
inline constexpr long LowSpeedBytesPerSecond = 1024;
// The largest index (and record) read from a server: far above any patch set's list.
inline constexpr uint64_t MaxIndexBytes = uint64_t(32) << 20;

struct TCurlSetup {
    long ConnectTimeout = 10; // seconds
    long StallSeconds = 30;   // seconds below the low speed before a transfer is cut
    bool FollowRedirects = false;
    std::string CaFile;         // trusted CAs; "" for CURL_CA_BUNDLE, SSL_CERT_FILE or the system's
    std::function<bool()> Stop; // true: end the transfer now
};

void CurlGlobalInit();

// Applies setup to a handle (after curl_easy_init or curl_easy_reset): http and https only, also
// for redirects, at most MaxRedirects of them; no content decoding (the bytes as a client gets
// them); certificates always verified; connect timeout, low-speed limit and stop check. setup
// must outlive the transfer.
void SetUpCurl(CURL* curl, const TCurlSetup& setup);

// True for a failure that another try may mend (no answer, a cut or stalled transfer); not for a
// refused redirect, a redirect loop, a stop or a certificate that does not verify.
bool CurlRetryable(CURLcode code);

// A server's words in a message: one line, printable ASCII, at most max characters ("…" after).
std::string QuoteShort(std::string_view text, size_t max = 80);

} // namespace korvane
