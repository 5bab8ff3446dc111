/*
 * Fetches one HTTPS address into memory within a time and size limit. https_get checks the scheme,
 * sets up a libcurl handle and performs the transfer, during which on_body gathers the reply in a
 * Sink on the caller's stack. Afterwards the limit failures are sorted out first, then other
 * transport errors, then the HTTP status, and only a reply that passes them all is returned.
 */
#include "core/web/bounded_get.hpp"

#include <curl/curl.h>

#include "core/common/curl_easy.hpp"

namespace core::web {

namespace {

// Shared between https_get and on_body through the WRITEDATA pointer; it must outlive the
// transfer.
struct Sink {
    std::string body;
    std::size_t max_bytes = 0;
    bool overflowed = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    // With a cap of 10 and 8 bytes held, a chunk of 2 fits, while a chunk of 3 is refused whole
    // and sets the flag.
    if (sink->body.size() + bytes > sink->max_bytes) {
        sink->overflowed = true;
        return 0;  // a short count makes libcurl end the transfer
    }
    sink->body.append(data, bytes);
    return bytes;
}

bool starts_with_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

}  // namespace

Result<std::string> https_get(std::string_view url, const GetLimits& limits) {
    const std::string target(url);
    auto fail = [&](const std::string& cause) { return make_error("fetch \"" + target + "\": " + cause); };
    if (!starts_with_https(url)) return fail("only https:// addresses are fetched");

    ensure_curl_initialised();
    CurlEasy easy(curl_easy_init());
    if (!easy) return fail("cannot start an HTTP client");
    CURL* h = easy.get();
    Sink sink;
    sink.max_bytes = limits.max_bytes;
    char error_text[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // Holds redirects to the same scheme, since starts_with_https sees only the first address.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!limits.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, limits.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.timeout_ms);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM on worker threads
    // Lets libcurl give up early when the server announces too large a size. on_body still counts
    // what arrives, and it counts decoded bytes, so a compressed reply is measured at its expanded
    // size.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Tessaron");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(h);
    const std::string too_large = "reply larger than " + std::to_string(limits.max_bytes) + " bytes";
    // Tested before the general error: stopping from on_body surfaces as a write error, which
    // would hide the real cause.
    if (sink.overflowed || code == CURLE_FILESIZE_EXCEEDED) return fail(too_large);
    if (code == CURLE_OPERATION_TIMEDOUT) return fail("timed out after " + std::to_string(limits.timeout_ms) + " ms");
    // The buffer holds the more detailed text but can stay empty, in which case the generic text
    // for the code is used.
    if (code != CURLE_OK) return fail(error_text[0] ? std::string(error_text) : curl_easy_strerror(code));

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return fail("HTTP status " + std::to_string(status));
    return std::move(sink.body);
}

}  // namespace core::web
