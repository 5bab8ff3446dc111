#pragma once
// Our desktop web-view application: one GTK window per configured window,
// each holding a WebKit view that shows the app scheme, the page channel to
// the core, event broadcast and the built-in modules.
//
// This header is GTK-free; only platform/gtk/*.cpp see GTK and WebKit.
//
// Use: build an AppBuilder (modules, managed state, command handler), then
// build() the Application from an AppSpec on the main thread, then run().

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/common/events.hpp"
#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "platform/ipc/reply_handle.hpp"

namespace platform {

class EventHub;
struct WebWindow;

// The app scheme. The origin "tessaron://localhost" owns the page's stored
// data (IndexedDB), so these two never change.
inline constexpr const char* kAppScheme = "tessaron";
inline constexpr const char* kAppHost = "localhost";
inline constexpr const char* kAppOrigin = "tessaron://localhost";

// One file served on the app scheme.
struct ServedFile {
    std::vector<std::uint8_t> bytes;
    std::string mime;
};

// Resolves the still percent-encoded path of a scheme request. An error
// means 404. Called on the main thread.
using AssetSource = std::function<core::Result<ServedFile>(std::string_view raw_path)>;

// How one window looks and behaves.
struct WindowOptions {
    std::string label = "main";
    std::string url = "index.html";  // relative to the app origin
    std::string title;
    int width = 800;                  // inner size in logical pixels
    int height = 600;
    bool resizable = true;
    bool decorations = true;
    bool closable = true;
    bool center = false;
    bool drag_drop_enabled = true;
    bool devtools = false;
    std::vector<std::uint8_t> icon_rgba;  // rows top to bottom, empty = none
    int icon_width = 0;
    int icon_height = 0;
};

// Values held for the command layer, at most one per type, alive until the
// process ends. Registration happens before build(); lookups from any thread.
class StateRegistry {
public:
    // Registers `value`; false (and `value` dropped) if the type is present.
    template <class T>
    bool manage(std::unique_ptr<T> value) {
        auto [it, inserted] = m_values.try_emplace(std::type_index(typeid(T)), nullptr);
        if (!inserted) return false;
        it->second = std::shared_ptr<void>(value.release(), [](void* p) { delete static_cast<T*>(p); });
        return true;
    }
    template <class T>
    T* try_get() const {
        auto it = m_values.find(std::type_index(typeid(T)));
        return it == m_values.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_values;
};

// What command handlers get besides the call: event emission and state.
// Cheap to copy; usable from any thread.
class AppHandle {
public:
    AppHandle(std::shared_ptr<EventHub> hub, std::shared_ptr<StateRegistry> state)
        : m_hub(std::move(hub)), m_state(std::move(state)) {}
    // Broadcasts an event to every page that listens for it. Any thread.
    void emit(const std::string& event, const core::Json& payload) const;
    core::EmitFn emitter() const;
    // As emitter(), for a producer that slows down while its events wait
    // (see EventHub::emit_counted).
    core::CountedEmitFn counted_emitter() const;
    template <class T>
    T* state() const { return m_state->try_get<T>(); }

private:
    std::shared_ptr<EventHub> m_hub;
    std::shared_ptr<StateRegistry> m_state;
};

// A module command after the "plugin:{module}|" prefix. Handled on the main
// thread; `window` is the window whose page sent the call.
struct ModuleCall {
    std::string command;
    core::Json args;
    ReplyHandle reply;
    WebWindow* window = nullptr;
};

// A built-in module: its identifier, the page script it injects on every load
// (may be empty) and its command handler.
struct ModuleSpec {
    std::string id;
    std::string page_script;
    std::function<void(ModuleCall&&)> handle;
};

// The built-in modules the application may register.
ModuleSpec shell_module();   // open {path} within the open scope; link-click script
ModuleSpec dialog_module();  // message, confirm, open, save; alert/confirm script
ModuleSpec fs_module();      // registered but serves nothing

// Handles a call whose name has no "plugin:" prefix. false = not ours; the
// channel then rejects with "command {name} not found".
using CommandHandler = std::function<bool(CallRecord&&, const AppHandle&)>;

// Decides whether a "plugin:" call may run: a returned text rejects it.
using ModuleGate = std::function<std::optional<std::string>(const CallRecord&, bool is_local_page)>;

// Until the permission table is wired in: only the module commands this
// layer implements, and only for our own pages.
ModuleGate default_module_gate();

// Everything the build step takes from the compiled configuration.
struct AppSpec {
    std::string identifier;     // names the website-data folder
    std::string product_name;
    std::string version;
    std::vector<WindowOptions> windows;
    AssetSource assets;
    bool automation = false;    // test builds only: accept WebDriver
};

class Application;

class AppBuilder {
public:
    AppBuilder();
    // Appends a module; one with the same id is replaced in place.
    AppBuilder& plugin(ModuleSpec module);
    template <class T>
    AppBuilder& manage(std::unique_ptr<T> value) {
        m_state->manage(std::move(value));
        return *this;
    }
    AppBuilder& invoke_handler(CommandHandler handler);
    AppBuilder& module_gate(ModuleGate gate);
    // Runs once on the main thread after the windows exist.
    AppBuilder& setup(std::function<void(const AppHandle&)> hook);
    // Runs once on the main thread when the last window has closed, just
    // before the process ends; it may block briefly (the process ends after).
    AppBuilder& before_exit(std::function<void()> hook);

    const std::vector<ModuleSpec>& modules() const { return m_modules; }
    AppHandle handle() const { return AppHandle(m_hub, m_state); }

    // Initialises GTK and WebKit and prepares the application. Main thread.
    // Fails when no display can be opened.
    core::Result<std::unique_ptr<Application>> build(AppSpec spec) &&;

private:
    friend class Application;
    std::vector<ModuleSpec> m_modules;
    std::shared_ptr<StateRegistry> m_state;
    std::shared_ptr<EventHub> m_hub;
    CommandHandler m_handler;
    ModuleGate m_gate;
    std::function<void(const AppHandle&)> m_setup;
    std::function<void()> m_before_exit;
};

class Application {
public:
    ~Application();
    // Runs the event loop. When the loop first becomes ready the windows are
    // created; when the last window closes the process exits with status 0
    // at once (no exit hooks). A failure to create a window ends the process
    // with status 101. Never returns.
    [[noreturn]] void run();

    AppHandle handle() const;

    struct Impl;

private:
    explicit Application(std::unique_ptr<Impl> impl);
    friend class AppBuilder;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
