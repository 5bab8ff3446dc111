/*
 * Screens an address first and hands it to the desktop only if it passes, so a scheme such as file
 * never reaches a handler.
 */
#include "core/system/external_link.hpp"

#include <gio/gio.h>
#include <glib.h>

namespace core::system {

bool is_openable_web_url(const std::string& url) {
    // c_str() ends at the first NUL, so without this test GLib would judge a shorter address than
    // the string holds.
    if (url.find('\0') != std::string::npos) return false;
    GError* error = nullptr;
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &error);
    if (uri == nullptr) {
        g_clear_error(&error);
        return false;
    }
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const bool is_web = scheme != nullptr &&
                        (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
    const bool has_host = host != nullptr && host[0] != '\0';
    // The scheme and host strings belong to uri, so both tests must be finished before it is
    // released.
    g_uri_unref(uri);
    return is_web && has_host;
}

Result<void> open_external_link(const std::string& url) {
    if (!is_openable_web_url(url)) return make_error(kRefusedUrlText);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string message = error != nullptr && error->message != nullptr ? error->message
                                                                             : "Failed to open URL";
        // The message was copied above, since this frees the error that owns it.
        g_clear_error(&error);
        return make_error("Failed to open URL: " + message);
    }
    return {};
}

}  // namespace core::system
