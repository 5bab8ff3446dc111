#pragma once
// One HTTP exchange over libcurl, redirects included. Every call uses fresh
// easy handles: nothing is shared or reused between calls, so any number of
// calls may run at once on different threads. A call blocks its thread until
// the exchange ends or its time-out passes; run it on a runtime worker, never
// on the GTK main thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.hpp"

namespace core::ai {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method;  // "GET" or "POST"
    std::string url;
    std::vector<HttpHeader> headers;  // sent in this order after libcurl's own
    std::string body;                 // POST only
    long timeout_ms = 0;              // covers every hop up to the end of the last body
    std::string ca_file;              // trust these anchors instead of the system store (tests); empty: the system store
    bool read_failure_body = true;    // false: a 4xx/5xx reply ends after its headers
};

struct HttpResponse {
    long status = 0;
    std::string content_type;  // as the reply declared it, "" when absent
    std::string body;          // raw bytes
};

// A reply body is read into memory whole; a provider (or a custom base URL
// pointing at the wrong server) that sends more than this fails the call
// instead of growing the program for up to its whole time-out.
inline constexpr std::size_t kMaxResponseBodyBytes = 16u << 20;
inline constexpr const char* kResponseTooLarge = "response body larger than 16 MiB";

// Redirects followed in a row before the exchange fails.
inline constexpr int kMaxRedirects = 10;

// Sends `request`, following redirects in our own code: libcurl would pass
// custom credential headers such as x-api-key on to another origin. When a
// redirect changes scheme, host or port, `Authorization` and `x-api-key` are
// dropped; 301/302 after POST and every 303 continue as GET without a body;
// 307/308 keep method and body.
//
// Failures carry the client's description: "builder error", "error sending
// request", "error following redirect" or "request or response body error",
// followed by " for url (URL)" when the URL is known; a body over
// kMaxResponseBodyBytes fails with kResponseTooLarge and the URL.
Result<HttpResponse> send_http(const HttpRequest& request);

}  // namespace core::ai
