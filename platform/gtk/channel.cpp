// The page -> core command channel: a script message handler with replies.
// Every call is answered exactly once with an envelope
// {"ok":true,"value":..} or {"ok":false,"error":".."} that the page API
// unwraps, because WebKit's own error reply reaches the page as an Error
// object where the page expects a plain string.

#include <set>

#include "platform/gtk/gobject_util.hpp"
#include "platform/gtk/internal.hpp"

namespace platform {

namespace {

// Turns a script message from the page into a CallRecord and routes it by name. on_message wraps
// WebKit's reply in a ReplyHandle before it checks the message, so refusals and late answers take
// the same way back through PendingReply. route passes names that start with "plugin:" through the
// gate and on to a module, and other names to the application's command handler. The event module
// at the end keeps the window's listener table, which changes as the page listens and unlistens.
constexpr const char* kHandlerName = "tessaron";

// Owns the WebKit reply until it is answered on the main thread. Dropped
// unanswered (a handler lost its handle), it answers with an error, so the
// page never waits forever.
class PendingReply {
public:
    // Takes its own references to the reply and the JavaScript context, because a command may
    // answer long after the signal handler has returned. answer() hands both on to the code that
    // releases them.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string name)
        : m_reply(webkit_script_message_reply_ref(reply)),
          m_context(JSC_CONTEXT(g_object_ref(context))),
          m_name(std::move(name)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (m_reply) answer(false, "command " + m_name + " ended without a reply");
    }

    // Any thread; only the first call answers.
    void answer(bool ok, const std::string& text) {
        // Emptying the members marks the call as answered: a later answer, or the destructor,
        // finds null and does nothing.
        WebKitScriptMessageReply* reply = std::exchange(m_reply, nullptr);
        JSCContext* context = std::exchange(m_context, nullptr);
        if (!reply) return;
        // On success `text` must already be JSON, since it is pasted in as it stands: "7" gives
        // {"ok":true,"value":7}. An error is plain text and is encoded here, so quotes in it
        // cannot break the envelope.
        std::string envelope = ok ? "{\"ok\":true,\"value\":" + text + "}"
                                  : "{\"ok\":false,\"error\":" + core::dump_json(core::Json(text)) + "}";
        // WebKit objects are touched only on the main thread. The closure takes the two references
        // by value and not `this`, so it may run after the PendingReply is gone.
        post_to_main([reply, context, envelope = std::move(envelope)] {
            JSCValue* value = jsc_value_new_string(context, envelope.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

private:
    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
    std::string m_name;
};

// The callback shares ownership of the PendingReply, so the fallback error is sent only when the
// last copy of the callback has gone.
ReplyHandle make_reply_handle(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& name) {
    auto pending = std::make_shared<PendingReply>(reply, context, name);
    return ReplyHandle([pending](bool ok, std::string text) { pending->answer(ok, text); });
}

void route(WebWindow& window, CallRecord&& call) {
    Application::Impl& app = *window.app;
    // Reply and name are copied because `call` is moved from below, while the rejections after
    // that still need both.
    ReplyHandle reply = call.reply;
    const std::string name = call.name;
    const std::string plugin_prefix = "plugin:";
    if (name.compare(0, plugin_prefix.size(), plugin_prefix) == 0) {
        // The gate runs before the name is split, so it judges the full name, and a refused call
        // never reaches a module.
        if (auto refusal = app.gate(call, is_app_page(window.view))) {
            reply.reject(*refusal);
            return;
        }
        const auto bar = name.find('|');
        if (bar == std::string::npos) {
            reply.reject("command " + name + " not found");
            return;
        }
        // For "plugin:dialog|open" the prefix is 7 long and the bar is at 13, so the module is the
        // 6 characters "dialog" and the command is "open".
        const std::string module = name.substr(plugin_prefix.size(), bar - plugin_prefix.size());
        ModuleCall module_call{name.substr(bar + 1), std::move(call.args), std::move(call.reply), &window};
        if (module == "event") {
            handle_event_module(std::move(module_call));
        } else if (module == "window") {
            handle_window_module(std::move(module_call));
        } else if (const ModuleSpec* spec = app.find_module(module); spec && spec->handle) {
            spec->handle(std::move(module_call));
        } else {
            reply.reject("command " + name + " not found");
        }
        return;
    }
    bool is_handled = false;
    try {
        is_handled = app.handler(std::move(call), app.handle());
    } catch (const std::exception& e) {
        reply.reject(e.what());
        return;
    }
    // If the handler has already answered, this rejection has no effect, since only the first
    // answer counts.
    if (!is_handled) reply.reject("command " + name + " not found");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto& window = *static_cast<WebWindow*>(data);
    std::string text;
    if (jsc_value_is_string(value)) {
        gchar* s = jsc_value_to_string(value);
        text = s ? s : "";
        g_free(s);
    }
    // With exceptions turned off, bad JSON gives a discarded value that is not an object. A
    // message that is not a string leaves `text` empty and ends the same way, as malformed.
    core::Json message = core::Json::parse(text, nullptr, false);
    std::string name;
    if (message.is_object() && message.contains("cmd") && message["cmd"].is_string())
        name = message["cmd"].get<std::string>();
    ReplyHandle handle = make_reply_handle(reply, jsc_value_get_context(value), name.empty() ? "(none)" : name);
    if (name.empty()) {
        handle.reject("malformed command message");
        return TRUE;
    }
    // Commands reach the core only from our own pages in this view.
    if (!window.view || !is_app_page(window.view)) {
        handle.reject("command " + name + " is not served to this page");
        return TRUE;
    }
    CallRecord call;
    call.name = std::move(name);
    // Arguments that are missing or not an object are ignored, and the call keeps the default
    // `args` of CallRecord.
    if (message.contains("args") && message["args"].is_object()) call.args = std::move(message["args"]);
    call.window_label = window.options.label;
    call.webview_label = window.options.label;
    call.reply = std::move(handle);
    route(window, std::move(call));
    // TRUE tells WebKit that the message is handled; the answer itself may follow later through
    // the reference held.
    return TRUE;
}

}  // namespace

void attach_channel(WebWindow& window, WebKitUserContentManager* manager) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
    // The signal detail is the handler name, so on_message sees only messages posted to that
    // handler. It gets the window as a raw pointer, so the window must outlive these signals.
    const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &window);
}

ModuleGate default_module_gate() {
    static const std::set<std::string> served = {
        "plugin:event|listen",         "plugin:event|unlisten",
        "plugin:dialog|message",       "plugin:dialog|confirm",
        "plugin:dialog|open",          "plugin:dialog|save",
        "plugin:shell|open",           "plugin:window|start_dragging",
        "plugin:window|internal_toggle_maximize",
    };
    // Names must match the set exactly, and the page must be local: "plugin:window|close" is
    // refused even from our own page. The set is static, so the returned function can use it
    // without a capture.
    return [](const CallRecord& call, bool is_local_page) -> std::optional<std::string> {
        if (is_local_page && served.count(call.name)) return std::nullopt;
        return "Command " + call.name + " not allowed by ACL";
    };
}

// ---- event module -------------------------------------------------------------

void handle_event_module(ModuleCall&& call) {
    WebWindow* window = call.window;
    const core::Json& args = call.args;
    if (!args.contains("event") || !args["event"].is_string()) {
        call.reply.reject("invalid args `event` for command `" + call.command + "`: expected a string");
        return;
    }
    const std::string event = args["event"].get<std::string>();
    if (call.command == "listen") {
        if (!args.contains("handler") || !args["handler"].is_number_integer()) {
            call.reply.reject("invalid args `handler` for command `listen`: expected an integer");
            return;
        }
        const auto id = args["handler"].get<long long>();
        // The page's own handler number serves as the event id and is returned as such; `unlisten`
        // must send it back as `eventId` with the same event name. Listening twice with one id
        // stores it once.
        window->listeners[event].insert(id);
        call.reply.resolve(id);
    } else if (call.command == "unlisten") {
        if (!args.contains("eventId") || !args["eventId"].is_number_integer()) {
            call.reply.reject("invalid args `eventId` for command `unlisten`: expected an integer");
            return;
        }
        const auto id = args["eventId"].get<long long>();
        auto it = window->listeners.find(event);
        if (it != window->listeners.end()) {
            it->second.erase(id);
            // Dropping an empty set means that an event name stays in the table only while some
            // handler listens. Unknown ids or events are not an error and still resolve with null.
            if (it->second.empty()) window->listeners.erase(it);
        }
        call.reply.resolve(nullptr);
    } else {
        call.reply.reject("command plugin:event|" + call.command + " not found");
    }
}

}  // namespace platform
