#pragma once
// One HTTPS GET with a whole-request time-out and a cap on the reply's size,
// over a fresh libcurl handle per call (any number of calls may run at once
// on different threads). A call blocks its thread until the reply is read or
// a limit is hit: run it on a runtime worker, never on the GTK main thread.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/common/result.hpp"

namespace core::web {

struct GetLimits {
    long timeout_ms = 15'000;                   // the whole exchange, redirects included
    std::size_t max_bytes = 8 * 1024 * 1024;    // a longer reply body fails the call
    std::string ca_file;                        // trust these anchors instead of the system store (tests)
};

// Redirects followed in a row (HTTPS only) before the call fails.
inline constexpr long kMaxRedirects = 5;

// GETs `url`, which must be an https:// address; certificates are checked.
// A status outside 200-299 is an error, as is a body over `max_bytes`.
// Answers the reply body. Errors read `fetch "<url>": <cause>`.
Result<std::string> https_get(std::string_view url, const GetLimits& limits);

}  // namespace core::web
