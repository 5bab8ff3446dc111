// Serves the app scheme from the asset source.

#include <libsoup/soup.h>

#include <cstring>

#include "platform/gtk/internal.hpp"

namespace platform {

// The stream takes its own reference to `body`, so the caller keeps and releases its own. The
// response and stream are released here because the request holds what it needs after finishing.
static void finish_with(WebKitURISchemeRequest* request, int status, const char* reason, GBytes* body,
                        const std::string& mime) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    // fetch() reads the type from the header map only: without this entry a
    // page sees Content-Type null although navigation and <script> work.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    // This call takes ownership of the header map, so it is not freed below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<Application::Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Only our one host is served; another host would be another origin.
    const bool is_our_host = is_app_uri(uri);
    // Starting from an error lets a foreign host, a missing path and an absent asset source all
    // end in the same 404 as an unknown file.
    core::Result<ServedFile> file = core::make_error("not found");
    if (is_our_host && path && app->spec.assets) file = app->spec.assets(path);
    if (!file.is_ok()) {
        static const char kNotFound[] = "not found";
        // The size leaves out the terminating zero: 10 - 1 = 9 bytes.
        GBytes* body = g_bytes_new_static(kNotFound, sizeof kNotFound - 1);
        finish_with(request, 404, "Not Found", body, "text/plain");
        g_bytes_unref(body);
        return;
    }
    // WebKit may read the body after this function returns, so the bytes are moved, not copied,
    // into a heap vector that the free function deletes with the last GBytes reference. Only
    // `bytes` is moved out; `mime` is still read below.
    auto* owned = new std::vector<std::uint8_t>(std::move(file.value().bytes));
    GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                              owned);
    finish_with(request, 200, "OK", body, file.value().mime);
    g_bytes_unref(body);
}

// The context keeps the bare address of `app` and gets no destroy callback, so `app` must stay
// alive as long as requests can arrive.
void register_app_scheme(Application::Impl& app) {
    webkit_web_context_register_uri_scheme(app.context, kAppScheme, on_scheme_request, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace platform
