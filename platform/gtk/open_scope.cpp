#include "platform/gtk/open_scope.hpp"

#include <glib.h>

#include <string>

namespace platform {

bool is_open_allowed(std::string_view path) {
    // Compiled once; GRegex is immutable after creation and safe to share.
    static GRegex* const scope = g_regex_new(kShellOpenScope, G_REGEX_OPTIMIZE, GRegexMatchFlags(0), nullptr);
    if (!scope) return false;
    const std::string text(path);
    if (text.find('\0') != std::string::npos || !g_utf8_validate(text.data(), text.size(), nullptr)) return false;
    return g_regex_match(scope, text.c_str(), GRegexMatchFlags(0), nullptr);
}

}  // namespace platform
