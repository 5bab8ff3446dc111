#pragma once
// Text checks shared by the local commands.

#include <string>
#include <string_view>

namespace core::system {

// The error text of a strict UTF-8 read that met invalid bytes.
inline constexpr const char* kInvalidUtf8Text = "stream did not contain valid UTF-8";

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF). A byte-order mark is ordinary text.
bool is_valid_utf8(std::string_view bytes);

// `text` (valid UTF-8) without leading and trailing Unicode White_Space.
std::string trim_unicode_whitespace(std::string_view text);

}  // namespace core::system
