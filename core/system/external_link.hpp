#pragma once
// Opens a web address with the desktop's default handler for its scheme.

#include <string>

#include "core/common/result.hpp"

namespace core::system {

inline constexpr const char* kRefusedUrlText =
    "Refused to open URL: only http and https addresses are allowed";

// True for an absolute http or https URL with a host (scheme compared
// without regard to case), parsed strictly.
bool is_openable_web_url(const std::string& url);

// Hands `url`, unchanged, to GIO's default handler and returns as soon as the
// handler was started; it does not wait for the browser. Refuses anything but
// http and https with kRefusedUrlText. No shell is involved.
Result<void> open_external_link(const std::string& url);

}  // namespace core::system
