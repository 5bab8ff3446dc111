/*
 * Sends an HTTP request through libcurl and returns the final response, following redirects
 * itself. send_http checks the URL and then loops: run_hop performs one exchange on a fresh
 * handle, while on_header and on_body fill that hop's state. The outcome is an error, the next hop
 * or the response. Handling redirects here lets credentials be dropped when the origin changes and
 * puts all hops under one deadline. libcurl's global initialisation must come before any of this.
 */
#include "core/ai/http_transport.hpp"

#include <curl/curl.h>
#include <glib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <optional>

#include "core/common/curl_easy.hpp"
#include "core/common/input_excerpt.hpp"

namespace core::ai {

namespace {

using Clock = std::chrono::steady_clock;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, UrlDeleter>;

// Owns a string allocated by libcurl, which must be released with curl_free; a null pointer is
// fine there. Do not copy it, as both copies would free the same text.
struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

std::string lower_ascii(std::string text) {
    for (char& ch : text) ch = g_ascii_tolower(ch);  // never the locale's rules
    return text;
}

// Folds ASCII letters only, which suits header names and host names. The size test comes first and
// avoids the two copies when the lengths differ.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && lower_ascii(std::string(a)) == lower_ascii(std::string(b));
}

struct ParsedUrl {
    std::string text;  // normalised form, as shown in error texts
    std::string scheme;
    std::string host;
    std::string port;  // the scheme's default when none is written
};

std::optional<ParsedUrl> parse_url(const std::string& url) {
    CurlUrl handle(curl_url());
    // Unknown schemes are allowed to parse, so that send_http can refuse them with an error that
    // shows the URL.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    ParsedUrl parsed;
    // Leaves out untouched on failure. Each call has its own CurlText, so the text is freed on
    // both paths.
    const auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
        CurlText value;
        if (curl_url_get(handle.get(), which, &value.text, flags) != CURLUE_OK) return false;
        out = value.text;
        return true;
    };
    if (!part(CURLUPART_URL, 0, parsed.text) || !part(CURLUPART_SCHEME, 0, parsed.scheme) ||
        !part(CURLUPART_HOST, 0, parsed.host))
        return std::nullopt;
    // An https URL without a port yields "443" and so equals one that writes :443. A scheme
    // without a known default leaves the port empty instead of failing the parse.
    if (!part(CURLUPART_PORT, CURLU_DEFAULT_PORT, parsed.port)) parsed.port.clear();
    parsed.scheme = lower_ascii(parsed.scheme);
    return parsed;
}

// libcurl cannot ignore SIGPIPE process-wide without signals (CURLOPT_NOSIGNAL
// is required with threads), and OpenSSL writes to a socket the peer closed
// can raise it. Block it on this thread for the exchange and discard any
// that arrived, so a hung-up provider never ends the program.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&m_pipe_only);
        sigaddset(&m_pipe_only, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE pending before the exchange was not caused by it, so it is noted here and the
        // destructor leaves it in place.
        m_was_pending = sigismember(&pending, SIGPIPE) == 1;
        // Changes the mask of this thread only and saves the old one for the destructor.
        pthread_sigmask(SIG_BLOCK, &m_pipe_only, &m_previous);
    }
    ~SigpipeGuard() {
        if (!m_was_pending) {
            const timespec no_wait{0, 0};
            // The zero time-out makes this a poll that ends once no SIGPIPE is pending. It must
            // come before the mask is restored, or the signal would be delivered then, and its
            // default action ends the process.
            while (sigtimedwait(&m_pipe_only, nullptr, &no_wait) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    // A copy would restore the mask a second time, possibly on another thread.
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t m_pipe_only;
    sigset_t m_previous;
    bool m_was_pending = false;
};

bool is_http_scheme(const ParsedUrl& url) { return url.scheme == "http" || url.scheme == "https"; }

// Scheme, host and port must all agree, so a move from https to http on the same host counts as
// another origin.
bool same_origin(const ParsedUrl& a, const ParsedUrl& b) {
    return a.scheme == b.scheme && equals_ignoring_case(a.host, b.host) && a.port == b.port;
}

std::string describe(std::string_view description, const std::string& url) {
    return std::string(description) + " for url (" + input_excerpt(url) + ")";
}

// What one hop saw, filled by libcurl's callbacks.
struct HopState {
    // An input, set by run_hop before the transfer; the other fields are results. Each hop starts
    // with a fresh state.
    bool read_failure_body = true;
    long status = 0;
    bool headers_done = false;
    bool body_refused = false;
    bool body_too_large = false;
    std::string content_type;
    std::string body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<HopState*>(user);
    // libcurl passes one complete header line per call, without a terminating null. Returning any
    // other count than this would abort the transfer.
    const std::size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        // A new status line: an interim 1xx reply may come before the final one.
        const auto space = line.find(' ');
        // In "HTTP/1.1 404 Not Found" the first space is at index 8 and the three characters after
        // it give 404. A status line without a space gives 0.
        state.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        // Forgets a type sent with an interim reply, so it cannot be taken for that of the final
        // one.
        state.content_type.clear();
    } else if (line.empty()) {
        // The blank line after an interim reply such as 103 does not end the headers; only one
        // from status 200 up does.
        if (state.status >= 200) {
            state.headers_done = true;
            const bool is_failure = state.status >= 400;
            // Refusal starts at 400, so the body of a redirect is still read.
            state.body_refused = is_failure && !state.read_failure_body;
        }
    } else {
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && equals_ignoring_case(line.substr(0, colon), "content-type")) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            // If the header occurs more than once, the last value wins.
            state.content_type = std::string(value);
        }
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<HopState*>(user);
    // A count of 0 for a non-empty chunk makes libcurl stop with CURLE_WRITE_ERROR. send_http
    // accepts that code when body_refused is set. A failure without a body never gets here and
    // ends normally.
    if (state.body_refused) return 0;  // ends the transfer; recognised below
    // Tested before appending, so the stored body cannot pass the limit; a body of exactly the
    // limit is accepted. What was gathered is released at once.
    if (state.body.size() + size * count > kMaxResponseBodyBytes) {
        state.body_too_large = true;
        state.body.clear();
        state.body.shrink_to_fit();
        return 0;  // ends the transfer
    }
    state.body.append(data, size * count);
    return size * count;
}

// The parts of a request that a redirect may change. The caller's HttpRequest stays as it was.
struct Hop {
    std::string method;
    ParsedUrl url;
    std::vector<HttpHeader> headers;
    std::string body;
};

struct HopResult {
    CURLcode code = CURLE_OK;
    HopState state;
    std::string redirect_url;
};

HopResult run_hop(const Hop& hop, const HttpRequest& request, long timeout_ms) {
    HopResult result;
    result.state.read_failure_body = request.read_failure_body;
    // A new handle for each hop, so no option or connection carries over from the previous one.
    CurlEasy easy(curl_easy_init());
    if (!easy) {
        result.code = CURLE_FAILED_INIT;
        return result;
    }
    CURL* h = easy.get();
    CurlHeaderList header_list;
    const auto add_header = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
        if (grown) {
            // Appending to a non-empty list returns the same head. It must be released before
            // reset, or the old list would be freed while still in use. When the append fails, the
            // existing list stays owned.
            header_list.release();
            header_list.reset(grown);
        }
        return grown != nullptr;
    };
    for (const auto& header : hop.headers) {
        // "Name:" with nothing after it would tell libcurl to drop the
        // header; "Name;" sends it with an empty value.
        add_header(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    add_header("Expect:");  // no 100-continue round trip for larger bodies

    curl_easy_setopt(h, CURLOPT_URL, hop.url.text.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // libcurl only reports the redirect target; send_http decides whether to go there and with
    // which headers.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Zero would mean no time-out at all to libcurl, hence the minimum of 1 ms.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max(1L, timeout_ms));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    if (!request.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str());
    if (hop.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
        // libcurl keeps this pointer without copying, so hop.body must stay unchanged until the
        // transfer ends. The explicit size lets the body hold null bytes or be empty.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, hop.body.data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    // The callbacks write through this address, so result must stay in place until
    // curl_easy_perform returns.
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &result.state);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &result.state);

    {
        SigpipeGuard guard;
        result.code = curl_easy_perform(h);
    }
    if (result.code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        result.state.status = status;
        char* location = nullptr;
        // libcurl gives the target as an absolute URL, resolved against the current one. The
        // string belongs to the handle, so it is copied before easy is destroyed.
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            result.redirect_url = location;
    }
    return result;
}

bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void drop_header(std::vector<HttpHeader>& headers, std::string_view name) {
    std::erase_if(headers, [&](const HttpHeader& header) { return equals_ignoring_case(header.name, name); });
}

}  // namespace

Result<HttpResponse> send_http(const HttpRequest& request) {
    ensure_curl_initialised();
    auto first_url = parse_url(request.url);
    // Without a parsed URL there is no normalised text to show, so this error stands alone; the
    // scheme error below includes it.
    if (!first_url) return make_error("builder error");
    if (!is_http_scheme(*first_url)) return make_error(describe("builder error", first_url->text));

    // One deadline for the whole chain. With 30000 ms allowed and 10000 ms spent on the first hop,
    // the second gets 20000 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(request.timeout_ms);
    Hop hop{request.method, std::move(*first_url), request.headers, request.body};
    for (int redirects = 0;; ++redirects) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Also catches a time-out of zero or less, which fails before anything is sent.
        if (left <= 0) return make_error(describe("error sending request", hop.url.text));
        HopResult result = run_hop(hop, request, static_cast<long>(left));
        const HopState& state = result.state;
        const bool refused_on_purpose = result.code == CURLE_WRITE_ERROR && state.body_refused;
        // Comes before the general error branch, because an oversized body also ends in
        // CURLE_WRITE_ERROR and would otherwise get the less exact text.
        if (state.body_too_large) return make_error(describe(kResponseTooLarge, hop.url.text));
        if (result.code != CURLE_OK && !refused_on_purpose) {
            switch (result.code) {
                case CURLE_FAILED_INIT:
                case CURLE_URL_MALFORMAT:
                case CURLE_UNSUPPORTED_PROTOCOL:
                    return make_error(describe("builder error", hop.url.text));
                case CURLE_TOO_MANY_REDIRECTS:
                    return make_error(describe("error following redirect", hop.url.text));
                default:
                    // A time-out or broken connection is reported by phase: before the final
                    // headers it is a sending error, after them a body error.
                    return make_error(describe(state.headers_done ? "request or response body error"
                                                                  : "error sending request",
                                               hop.url.text));
            }
        }
        // A redirect status without a target is not followed and is returned to the caller as an
        // ordinary response.
        if (!refused_on_purpose && is_followed_redirect(state.status) && !result.redirect_url.empty()) {
            // The counter holds the redirects already followed, so up to kMaxRedirects are
            // followed, making kMaxRedirects + 1 requests at most.
            if (redirects == kMaxRedirects) return make_error(describe("error following redirect", hop.url.text));
            auto next = parse_url(result.redirect_url);
            if (!next || !is_http_scheme(*next)) return make_error(describe("error following redirect", hop.url.text));
            // Keeps the key from reaching another origin. The headers are removed from hop itself,
            // so they stay gone even if a later redirect leads back.
            if (!same_origin(hop.url, *next)) {
                drop_header(hop.headers, "Authorization");
                drop_header(hop.headers, "x-api-key");
            }
            // A 303 turns any method into GET, while 301 and 302 do so only for POST. 307 and 308
            // repeat the method and body unchanged.
            const bool becomes_get =
                state.status == 303 || ((state.status == 301 || state.status == 302) && hop.method == "POST");
            if (becomes_get) {
                hop.method = "GET";
                hop.body.clear();
                // The type described the body that has just been dropped.
                drop_header(hop.headers, "Content-Type");
            }
            // Replaced last, because the origin check above still needs the old URL.
            hop.url = std::move(*next);
            continue;
        }
        // After a deliberate refusal the body is empty and the status tells the caller what
        // happened.
        return HttpResponse{state.status, state.content_type, std::move(result.state.body)};
    }
}

}  // namespace core::ai
