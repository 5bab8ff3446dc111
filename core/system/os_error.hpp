#pragma once
// Operating-system error texts in the one form the interface shows:
// "{system message} (os error {n})", e.g. "No such file or directory (os error 2)".

#include <string>

namespace core::system {

// The text for errno value `err`. Thread-safe.
std::string os_error_text(int err);

// The text for the current errno. Read errno before any other call.
std::string last_os_error_text();

}  // namespace core::system
