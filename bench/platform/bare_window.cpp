// The floor this stack allows: a bare WebKitGTK window that serves the
// benchmark page from a custom scheme and echoes script messages inline.
// Same rendering settings as our layer (no accelerated compositing).

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "bench/platform/bench_clock.hpp"
#include "bench/platform/bench_page.hpp"

namespace {

bench::PingTimer g_pings;

void serve(WebKitURISchemeRequest* request, gpointer) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    const char* body = path == "/bench.js" ? bench::kPageScript : bench::kPageHtml;
    const char* mime = path == "/bench.js" ? "text/javascript" : "text/html";
    // The stream borrows the bytes and gets no free function, which works because both bodies are
    // string literals that live as long as the process.
    GInputStream* stream = g_memory_input_stream_new_from_data(body, std::strlen(body), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, std::strlen(body));
    webkit_uri_scheme_response_set_content_type(response, mime);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Finds the command by searching the message text instead of parsing it. This relies on the page's
// JSON.stringify putting cmd first without spaces, as in {"cmd":"ping","args":{"i":5}}. The
// closing quote in the pattern keeps "ping" from matching "pings_done".
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    gchar* text = jsc_value_to_string(value);
    const std::string message = text;
    g_free(text);
    if (message.find("\"cmd\":\"ready\"") != std::string::npos) {
        std::printf("ready %lld\n", static_cast<long long>(bench::now_ns()));
        std::fflush(stdout);
    } else if (message.find("\"cmd\":\"ping\"") != std::string::npos) {
        g_pings.arrive();
    } else if (message.find("\"cmd\":\"pings_done\"") != std::string::npos) {
        g_pings.report();
    } else if (message.find("\"cmd\":\"done\"") != std::string::npos) {
        std::printf("done\n");
        std::fflush(stdout);
        // _exit does not flush stdio, so the line above has to do it. The page gets no reply to
        // this last call.
        _exit(0);
    }
    // Every other command, the warm-up calls included, is answered with its own text. The page
    // awaits this reply before its next call, so a ping's arrival also marks the end of the
    // previous round trip.
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), message.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) return 101;
    // The window is built from an idle callback, so this work runs inside the main loop;
    // G_SOURCE_REMOVE makes it run once.
    g_idle_add(
        [](gpointer) -> gboolean {
            WebKitWebContext* context = webkit_web_context_new();
            webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
            WebKitUserContentManager* manager = webkit_user_content_manager_new();
            webkit_user_content_manager_register_script_message_handler_with_reply(manager, "echo", nullptr);
            // The detail after :: must equal the handler name registered above, which is also the
            // name the page looks up in messageHandlers.
            g_signal_connect(manager, "script-message-with-reply-received::echo", G_CALLBACK(on_message), nullptr);
            WebKitSettings* settings = webkit_settings_new();
            webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
            // The context and content manager can be set only while the view is being constructed,
            // hence g_object_new with properties instead of setters afterwards.
            GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                      "user-content-manager", manager, "settings", settings, nullptr));
            GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_title(GTK_WINDOW(window), "bare");
            gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
            g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
            gtk_container_add(GTK_CONTAINER(window), view);
            gtk_widget_show_all(window);
            webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();
    return 0;
}
