#pragma once
// What every libcurl client of the core shares: an owning easy handle and the
// once-only global set-up. Header only; its includers link libcurl themselves.

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace core {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// Call before the first curl_easy_init: curl_global_init is not thread-safe,
// every later libcurl call is.
inline void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace core
