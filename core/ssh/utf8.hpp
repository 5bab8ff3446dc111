#pragma once
// UTF-8 checks on hot paths (shell output, command output). Bulk ASCII is
// checked eight bytes at a time; anything else follows the Unicode rules
// (no overlongs, no surrogates, nothing above U+10FFFF).

#include <string>
#include <string_view>

namespace core::ssh {

bool is_valid_utf8(std::string_view bytes);

// The text itself when valid; otherwise each maximal invalid subpart
// replaced by U+FFFD (core::lossy_utf8).
std::string to_lossy_utf8(std::string_view bytes);

}  // namespace core::ssh
