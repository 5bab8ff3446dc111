#pragma once
// Shared inside platform/gtk only: the native window record and the pieces
// the .cpp files hand to each other. Main thread unless said otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/application.hpp"
#include "platform/gtk/event_hub.hpp"

namespace platform {

// Where a file drag over the view stands (GTK reports leave before drop,
// so a leave is held back until we know no drop follows).
struct DropState {
    bool is_inside = false;
    bool is_enter_sent = false;
    bool is_dropping = false;
    guint pending_leave = 0;
    int drop_x = 0;
    int drop_y = 0;
    std::vector<std::string> paths;
};

struct WebWindow {
    Application::Impl* app = nullptr;
    WindowOptions options;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // Event name -> handler ids the current page listens with.
    std::map<std::string, std::set<long long>> listeners;
    DropState drop;
};

struct Application::Impl {
    std::vector<ModuleSpec> modules;
    std::shared_ptr<StateRegistry> state;
    std::shared_ptr<EventHub> hub;
    CommandHandler handler;
    ModuleGate gate;
    std::function<void(const AppHandle&)> setup;
    std::function<void()> before_exit;
    AppSpec spec;
    WebKitWebContext* context = nullptr;
    std::vector<std::unique_ptr<WebWindow>> windows;

    AppHandle handle() const { return AppHandle(hub, state); }
    // Runs the before-exit hook (once), flushes the standard streams and
    // ends the process with status 0 without exit handlers.
    [[noreturn]] void exit_now();
    const ModuleSpec* find_module(const std::string& id) const;
};

// Runs `fn` on the main thread: at once when called there from inside the
// loop, otherwise at the next iteration. Any thread.
void post_to_main(std::function<void()> fn);

// True when the view shows a page of our own scheme and host.
bool is_app_page(WebKitWebView* view);
bool is_app_uri(const char* uri);

void register_app_scheme(Application::Impl& app);
void attach_downloads(Application::Impl& app);
void attach_channel(WebWindow& window, WebKitUserContentManager* manager);
void attach_file_drop(WebWindow& window);

// Sends an event batch to every window whose page listens for the events.
void deliver_events(Application::Impl& app, std::vector<QueuedEvent>&& batch);

// Ignores X errors about windows destroyed from outside (x11_errors.cpp).
void tolerate_dead_window_errors();

// The built-in modules served without registration ("event" and "window").
void handle_event_module(ModuleCall&& call);
void handle_window_module(ModuleCall&& call);

// Sends one event to a single window (drag-and-drop).
void emit_to_window(WebWindow& window, const std::string& event, const core::Json& payload);

}  // namespace platform
