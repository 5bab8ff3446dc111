/*
 * Shortens an overlong message first, then hands it under one lock to the installed sink or to
 * stdout, so replacing the sink cannot overlap a line being written.
 */
#include "core/ssh/console.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace core::ssh {

namespace {
std::mutex g_console_mutex;
ConsoleSink g_sink;
}  // namespace

void console_line(std::string_view whole) {
    // Lines quote what the page sent (paths, commands); a 10 MB argument must
    // not become a 10 MB line in the log.
    std::string cut;
    std::string_view line = whole;
    if (whole.size() > kMaxConsoleLineBytes) {
        // The 4 spare bytes let utf8_prefix see the byte after the cut without copying the whole
        // message; a 5000-byte line ends in "... (5000 bytes)".
        cut = utf8_prefix(std::string(whole.substr(0, kMaxConsoleLineBytes + 4)), kMaxConsoleLineBytes) +
              "... (" + std::to_string(whole.size()) + " bytes)";
        line = cut;
    }
    std::lock_guard lock(g_console_mutex);
    if (g_sink) {
        // Runs with the lock held, so a sink must not call console_line or set_console_sink.
        g_sink(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string utf8_prefix(const std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

ConsoleSink set_console_sink(ConsoleSink sink) {
    std::lock_guard lock(g_console_mutex);
    ConsoleSink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}

}  // namespace core::ssh
