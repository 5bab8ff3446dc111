#pragma once
// Standard reason phrases of HTTP status codes. A reply's own reason text is
// not used: HTTP/2 has none, and a server may send anything there.

#include <optional>
#include <string_view>

namespace core::ai {

// The standard phrase for `status` ("Unauthorized" for 401), or nullopt when
// the code has none.
std::optional<std::string_view> standard_reason_phrase(long status);

}  // namespace core::ai
