#pragma once
// Diagnostic lines on standard output ("[Manager] ...", "[Auth] ...").
// One call writes one whole line; lines from several threads never mix.
// Never pass a password, key material or a whole connection config.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace core::ssh {

// A longer line is cut there (on a character boundary) and says how long it was.
inline constexpr std::size_t kMaxConsoleLineBytes = 4096;

// Writes `line` and a line feed to stdout (flushed). Any thread.
void console_line(std::string_view line);

// The whole text when it has at most max_bytes, else its longest beginning
// of at most max_bytes that ends on a UTF-8 character boundary.
std::string utf8_prefix(const std::string& text, std::size_t max_bytes);

// Test seam: routes console lines to `sink` instead of stdout (nullptr
// restores stdout). Returns the previous sink.
using ConsoleSink = std::function<void(std::string_view)>;
ConsoleSink set_console_sink(ConsoleSink sink);

}  // namespace core::ssh
