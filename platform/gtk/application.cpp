/*
 * Assembles and runs a GTK application whose windows each hold one WebKit view. AppBuilder gathers
 * modules, handlers and hooks; build() moves them into an Application::Impl, prepares the web
 * context and connects the event hub to deliver_events(). run() then starts the main loop, creates
 * the windows from an idle callback, calls the setup hook and ends the process through exit_now().
 * Events travel from the hub to the windows whose page listens for them, as arguments of a script
 * call. Signal handlers and the hub keep raw pointers to Impl and WebWindow, so both must stay at
 * their addresses while the loop runs.
 */
#include "platform/gtk/application.hpp"

#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/gtk/gobject_util.hpp"
#include "platform/gtk/internal.hpp"
#include "platform/gtk/page_scripts.hpp"

namespace platform {

// ---- AppHandle / AppBuilder -------------------------------------------------

void AppHandle::emit(const std::string& event, const core::Json& payload) const { m_hub->emit(event, payload); }

// Captures the hub pointer instead of `this`, so the returned function does not refer back to this
// handle.
core::EmitFn AppHandle::emitter() const {
    return [hub = m_hub](const std::string& event, const core::Json& payload) { hub->emit(event, payload); };
}

core::CountedEmitFn AppHandle::counted_emitter() const {
    return [hub = m_hub](const std::string& event, const core::Json& payload,
                         const std::shared_ptr<core::DeliveryBacklog>& backlog,
                         std::size_t bytes) { hub->emit_counted(event, payload, backlog, bytes); };
}

// Each default except the missing before_exit hook is a callable, since run() calls the setup hook
// without testing it. exit_now() does test before_exit, which may stay empty.
AppBuilder::AppBuilder()
    : m_state(std::make_shared<StateRegistry>()),
      m_hub(std::make_shared<EventHub>()),
      m_handler([](CallRecord&&, const AppHandle&) { return false; }),
      m_gate(default_module_gate()),
      m_setup([](const AppHandle&) {}) {}

// A module whose id is already present replaces the earlier one in its old place. The place
// counts, because create_window() injects the page scripts in list order.
AppBuilder& AppBuilder::plugin(ModuleSpec module) {
    for (auto& m : m_modules) {
        if (m.id == module.id) {
            m = std::move(module);
            return *this;
        }
    }
    m_modules.push_back(std::move(module));
    return *this;
}

// A later call replaces the earlier handler; the gate and the two hooks below work the same way.
AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    m_handler = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::module_gate(ModuleGate gate) {
    m_gate = std::move(gate);
    return *this;
}

// `hook` must not be empty: run() calls it unconditionally once the windows exist.
AppBuilder& AppBuilder::setup(std::function<void(const AppHandle&)> hook) {
    m_setup = std::move(hook);
    return *this;
}

// exit_now() runs the hook, at most once. The failure exit in run() skips it.
AppBuilder& AppBuilder::before_exit(std::function<void()> hook) {
    m_before_exit = std::move(hook);
    return *this;
}

// The pointer leads into the `modules` vector, so it holds only until that vector changes. An
// unknown id gives null.
const ModuleSpec* Application::Impl::find_module(const std::string& id) const {
    for (const auto& m : modules)
        if (m.id == id) return &m;
    return nullptr;
}

// ---- helpers ---------------------------------------------------------------

void post_to_main(std::function<void()> fn) {
    // The callable moves to the heap because it may run after this function has returned; the
    // destroy notify deletes it afterwards. On the thread that owns the default context GLib calls
    // it at once, before post_to_main() returns, so a caller there must not hold a lock that `fn`
    // takes. From another thread it is normally queued for the main loop.
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool is_app_uri(const char* uri) {
    if (!uri) return false;
    const std::string prefix = std::string(kAppOrigin) + "/";
    return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0 || std::strcmp(uri, kAppOrigin) == 0;
}

bool is_app_page(WebKitWebView* view) { return is_app_uri(webkit_web_view_get_uri(view)); }

// ---- event delivery ---------------------------------------------------------

// The batch travels as a call argument: payload text never becomes script
// source, and WebKit hands it over without a script parse of megabytes of
// literal (measured: several times the event rate of an evaluated script).
static void evaluate_batch(WebWindow& w, const std::vector<QueuedEvent>& events) {
    // Events for a page outside the app origin, such as about:blank, are dropped, not kept for
    // later.
    if (events.empty() || !is_app_page(w.view)) return;
    const std::string batch = encode_event_batch(events);
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    // The variant takes over the string and releases it with g_free(), so it needs a
    // GLib-allocated copy, not the buffer of `batch`.
    g_variant_builder_add(&args, "{sv}", "batch", g_variant_new_take_string(g_strndup(batch.data(), batch.size())));
    // `batch` is the dictionary key set above, which WebKit turns into a variable of the function.
    // The && makes the call do nothing on a page that has not defined the receiver.
    static const char kBody[] = "window.__TESSARON_IPC_DELIVER__ && window.__TESSARON_IPC_DELIVER__(batch);";
    // WebKit takes the arguments without taking over their reference (it
    // neither sinks nor frees a floating one), so the dictionary, and the
    // whole batch text in it, would otherwise stay allocated for good.
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
    // No callback is passed, so a script error or a page that goes away meanwhile is not reported
    // back.
    webkit_web_view_call_async_javascript_function(w.view, kBody, -1, arguments, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
    g_variant_unref(arguments);
}

void deliver_events(Application::Impl& app, std::vector<QueuedEvent>&& batch) {
    // A closed window stays in the list with a null view and is skipped. Each open one gets the
    // events it listens for, in batch order.
    for (auto& w : app.windows) {
        if (!w->view) continue;
        std::vector<QueuedEvent> wanted;
        const bool is_last = w == app.windows.back();
        for (auto& e : batch) {
            if (!w->listeners.count(e.name)) continue;
            // Only the last window may move events out, since no window reads the batch after it.
            // With windows A and B both listening, A gets a copy and B the original strings.
            if (is_last) wanted.push_back(std::move(e));
            else wanted.push_back(e);
        }
        evaluate_batch(*w, wanted);
    }
}

// Goes straight to the page without passing through the hub's flush, so it can arrive ahead of
// events the hub still holds.
void emit_to_window(WebWindow& window, const std::string& event, const core::Json& payload) {
    if (!window.listeners.count(event)) return;
    evaluate_batch(window, {QueuedEvent{event, core::dump_json(payload)}});
}

// ---- windows ---------------------------------------------------------------

static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    // TRUE tells WebKit the decision is made here; FALSE leaves it to the default handler, which
    // lets an allowed navigation go on.
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const char* uri = webkit_uri_request_get_uri(request);
            // The view stays on our own origin: a remote page in it would reach
            // the command channel. Blob URLs of our origin carry page downloads.
            const std::string blob_prefix = std::string("blob:") + kAppOrigin + "/";
            // is_app_uri() fails for blob URLs, as they start with "blob:", hence the separate
            // prefix. It too ends in a slash, so a longer host name does not match.
            const bool is_allowed = is_app_uri(uri) || (uri && std::strncmp(uri, blob_prefix.c_str(), blob_prefix.size()) == 0) ||
                                    (uri && std::strcmp(uri, "about:blank") == 0);
            if (!is_allowed) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // No second window: target=_blank links go through the shell module.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

// Scripts run at document start, ahead of the page's own, and only in the top frame, so an iframe
// does not get them. An empty source adds nothing. The manager keeps its own reference to the
// script, so the one held here is released.
static void add_user_script(WebKitUserContentManager* manager, const std::string& source) {
    if (source.empty()) return;
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// Builds one window and starts loading its page. Signal handlers receive the raw WebWindow
// pointer; moving the unique_ptr into app.windows later leaves that address unchanged. The error
// returns come before the first handler is connected, so a failed window leaves no handler with a
// dead pointer.
static core::Result<std::unique_ptr<WebWindow>> create_window(Application::Impl& app, const WindowOptions& options) {
    auto w = std::make_unique<WebWindow>();
    w->app = &app;
    w->options = options;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return core::make_error("could not create the window \"" + options.label + "\"");
    w->window = GTK_WINDOW(window);
    gtk_window_set_title(w->window, options.title.c_str());
    gtk_window_set_default_size(w->window, options.width, options.height);
    gtk_window_set_resizable(w->window, options.resizable);
    gtk_window_set_decorated(w->window, options.decorations);
    gtk_window_set_deletable(w->window, options.closable);
    if (options.center) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    if (!options.icon_rgba.empty()) {
        // A 32x32 icon must hold exactly 32 * 32 * 4 = 4096 bytes, because the pixbuf below reads
        // rows of icon_width * 4 bytes with no padding.
        const auto expected = static_cast<std::size_t>(options.icon_width) * options.icon_height * 4;
        if (options.icon_width <= 0 || options.icon_height <= 0 || options.icon_rgba.size() != expected) {
            // GTK keeps a toplevel alive until it is destroyed, so the error path has to do that
            // itself. The "destroy" handler is not connected yet and cannot quit the loop.
            gtk_widget_destroy(window);
            return core::make_error("the window icon is not " + std::to_string(options.icon_width) + "x" +
                                    std::to_string(options.icon_height) + " RGBA");
        }
        // g_bytes_new() copies the pixels, so the icon does not depend on `options` afterwards.
        // Pixbuf and window each take their own reference, which is why both local ones are
        // dropped.
        GBytes* bytes = g_bytes_new(options.icon_rgba.data(), options.icon_rgba.size());
        GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, options.icon_width,
                                                    options.icon_height, options.icon_width * 4);
        g_bytes_unref(bytes);
        gtk_window_set_icon(w->window, icon);
        g_object_unref(icon);
    }

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // WebKit runs the scripts in the order they are added, so module scripts can use what the page
    // API script has set up.
    add_user_script(manager, kPageApiScript);
    for (const auto& m : app.modules) add_user_script(manager, m.page_script);
    add_user_script(manager, kDragRegionScript);

    WebKitSettings* settings = webkit_settings_new();
    // Composited rendering on a GPU-less machine loads a software GL stack
    // into two processes (~120 MiB) and slows the channel; the page needs none.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, options.devtools);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    // The context, the content manager and the automation flag can only be given at construction,
    // hence g_object_new() with properties. A view offered to an automation session must carry
    // that flag.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context, "user-content-manager",
                                              manager, "settings", settings, "is-controlled-by-automation",
                                              app.spec.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    w->view = view;
    // The channel is attached before the first load, and the local reference to the manager is
    // kept until then. From there on the view's own reference keeps the manager alive.
    attach_channel(*w, manager);
    g_object_unref(manager);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    // Returning null refuses window.open(), in line with the new-window case in
    // on_decide_policy().
    g_signal_connect(view, "create", gcb([](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                         return nullptr;
                     }),
                     nullptr);
    // A page (or WebDriver) closing the view closes its window.
    g_signal_connect(view, "close", gcb([](WebKitWebView*, gpointer data) {
                         auto* win = static_cast<WebWindow*>(data);
                         // The pointer is null once the window has been destroyed, so a late close
                         // does not destroy it twice.
                         if (win->window) gtk_widget_destroy(GTK_WIDGET(win->window));
                     }),
                     w.get());
    // A new page starts with no listeners.
    g_signal_connect(view, "load-changed", gcb([](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         // Clearing waits for the commit, when the new page replaces the old one.
                         // A navigation that is refused or cancelled before that leaves the
                         // current page's listeners working.
                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebWindow*>(data)->listeners.clear();
                     }),
                     w.get());
    if (options.drag_drop_enabled) attach_file_drop(*w);

    g_signal_connect(window, "destroy", gcb([](GtkWidget*, gpointer data) {
                         // GTK is disposing of both widgets, so the pointers are cleared for code
                         // that tests them, such as deliver_events(). The WebWindow itself stays
                         // in the list.
                         auto* win = static_cast<WebWindow*>(data);
                         win->window = nullptr;
                         win->view = nullptr;
                         bool is_any_open = false;
                         for (auto& other : win->app->windows)
                             if (other->window) is_any_open = true;
                         // With two windows open, closing the first leaves the loop running and
                         // closing the second quits it. gtk_main_quit() is valid only inside a
                         // running loop, hence the level check.
                         if (!is_any_open && gtk_main_level() > 0) gtk_main_quit();
                     }),
                     w.get());

    // The X window was destroyed from outside (xdotool windowclose, a killed
    // window manager): GTK would go on to use the dead window and die of an X
    // error, so a last window closing this way ends the process here.
    g_signal_connect(window, "destroy-event", gcb([](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* win = static_cast<WebWindow*>(data);
                         for (auto& other : win->app->windows)
                             if (other.get() != win && other->window) return FALSE;
                         // exit_now() ends the process and does not come back, so this path needs
                         // no return value. While another window is open, FALSE above lets GTK's
                         // normal handling continue.
                         win->app->exit_now();
                     }),
                     w.get());

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    // The slash makes the address pass is_app_uri(), so on_decide_policy() admits this first load.
    // Loading comes last because the policy handler, the channel and the user scripts must be in
    // place for the first page.
    const std::string uri = std::string(kAppOrigin) + "/" + options.url;
    webkit_web_view_load_uri(view, uri.c_str());
    return w;
}

// ---- build and run -----------------------------------------------------------

static std::string ensure_private_dir(const char* base, const std::string& name) {
    // `name` must not be empty, or the path would be the user's base folder itself and the chmod
    // below would change its rights.
    gchar* path = g_build_filename(base, name.c_str(), nullptr);
    std::string out(path);
    g_free(path);
    // The mode applies only to folders created by this call; one that exists keeps its rights
    // until the chmod.
    g_mkdir_with_parents(out.c_str(), 0700);
    // The folder holds the page's stored data; keep it to the user even if
    // it existed with wider rights.
    g_chmod(out.c_str(), 0700);
    return out;
}

// Works only on an rvalue because it empties the builder: modules, handler, gate and hooks are
// moved out. State and hub are shared pointers and are copied. If no display opens, it returns
// before anything has been moved.
core::Result<std::unique_ptr<Application>> AppBuilder::build(AppSpec spec) && {
    if (!gtk_init_check(nullptr, nullptr)) return core::make_error("gtk could not open a display");
    tolerate_dead_window_errors();
    auto impl = std::make_unique<Application::Impl>();
    impl->modules = std::move(m_modules);
    impl->state = m_state;
    impl->hub = m_hub;
    impl->handler = std::move(m_handler);
    impl->gate = std::move(m_gate);
    impl->setup = std::move(m_setup);
    impl->before_exit = std::move(m_before_exit);
    impl->spec = std::move(spec);

    // The identifier is read from impl->spec, since `spec` has been moved from by now. It gives
    // each application its own data and cache folder.
    const std::string data_dir = ensure_private_dir(g_get_user_data_dir(), impl->spec.identifier);
    const std::string cache_dir = ensure_private_dir(g_get_user_cache_dir(), impl->spec.identifier);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    impl->context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    register_app_scheme(*impl);
    attach_downloads(*impl);

    if (impl->spec.automation) {
        // Without this permission the context starts no automation session and the handlers below
        // are never called.
        webkit_web_context_set_automation_allowed(impl->context, TRUE);
        g_signal_connect(impl->context, "automation-started",
                         gcb([](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                             auto* app = static_cast<Application::Impl*>(data);
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, app->spec.product_name.c_str());
                             unsigned major = 0, minor = 0, micro = 0;
                             // Parts that are absent stay 0: "2.1" gives 2, 1, 0. Reading stops at
                             // the first mismatch, so "1.4.2-rc.1" gives 1, 4, 2.
                             std::sscanf(app->spec.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
                             webkit_application_info_set_version(info, major, minor, micro);
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view",
                                              gcb([](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                                  auto* a = static_cast<Application::Impl*>(d);
                                                  // The session gets the view of the first window
                                                  // still open instead of a new one; with none open it
                                                  // gets null.
                                                  for (auto& w : a->windows)
                                                      if (w->view) return w->view;
                                                  return nullptr;
                                              }),
                                              app);
                         }),
                         impl.get());
    }

    // The flush function keeps this raw pointer while Impl moves into the Application, which does
    // not change its address. The hub can be shared beyond the Application, so the Application has
    // to stay alive as long as events may be flushed.
    Application::Impl* raw = impl.get();
    raw->hub->set_flush([raw](std::vector<QueuedEvent>&& batch) { deliver_events(*raw, std::move(batch)); });
    return std::unique_ptr<Application>(new Application(std::move(impl)));
}

Application::Application(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl type to delete it.
Application::~Application() = default;

AppHandle Application::handle() const { return m_impl->handle(); }

// Does not return to the caller: once the loop quits, exit_now() ends the process. With no windows
// in the spec nothing here quits the loop, so it keeps running.
void Application::run() {
    // The windows are created once the loop runs.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* app = static_cast<Application::Impl*>(data);
            for (const auto& options : app->spec.windows) {
                auto window = create_window(*app, options);
                if (!window.is_ok()) {
                    std::fprintf(stderr, "fatal: setting up the application failed: %s\n", window.message().c_str());
                    // _exit() does not flush stdio, so the message has to be written out first.
                    std::fflush(stderr);
                    _exit(101);
                }
                app->windows.push_back(std::move(window).value());
            }
            // Runs after the loop over the spec, so the hook finds the configured windows created,
            // though their pages may still be loading.
            app->setup(app->handle());
            return G_SOURCE_REMOVE;
        },
        m_impl.get(), nullptr);
    gtk_main();
    m_impl->exit_now();
}

void Application::Impl::exit_now() {
    // The hook is taken out before it is called, so a hook that itself leads back to exit_now()
    // does not run a second time.
    if (auto hook = std::exchange(before_exit, nullptr)) hook();
    // No exit hooks: worker threads may still run, so skip static
    // destructors and library clean-up.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

}  // namespace platform
