#pragma once
// Small text rules shared by the AI client: provider matching, header-value
// checks and the decoding of error bodies by their declared character set.
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace core::ai {

// Full Unicode lower-casing of UTF-8 text, the same under every locale.
// Nothing is trimmed. Text that is not valid UTF-8 or holds a NUL cannot
// name a provider, so it yields nullopt.
std::optional<std::string> unicode_lower(std::string_view text);

// Whether `text` may stand in an HTTP header value: no control byte other
// than horizontal tab, and no DEL. CR or LF would let a value start a header
// of its own, which libcurl does not prevent.
bool is_valid_header_value(std::string_view text);

// Removes every trailing "/" (and nothing else).
std::string trim_trailing_slashes(std::string_view text);

// Decodes a reply body by the charset parameter of its Content-Type, UTF-8
// when none or an unknown one is declared; invalid sequences become U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace core::ai
