// SSH sessions and interactive shells: parse, call the session manager,
// shape the reply. Console lines carry the command layer's tag "[Cmd] ".

#include <string_view>

#include "apps/desktop/src/commands/commands.hpp"
#include "core/ssh/console.hpp"
#include "core/ssh/connection_config.hpp"

namespace app::commands {

namespace {

using core::ssh::console_line;

// Commands are logged up to this many bytes.
constexpr std::size_t kPreviewBytes = 200;

// Shared reply for connecting, opening a shell and closing one: {"success": true}. The other
// commands here answer with null or with the command's own result.
Json success_reply() {
    Json reply = Json::object();
    reply["success"] = true;
    return reply;
}

}  // namespace

// The config is parsed before the session manager is touched, so an unreadable one returns its
// parse error and no connection is tried. Of the parsed settings, only host, port and user name
// are logged.
Result<Json> ssh_connect(AppState& state, const Text& session_id, const Json& config) {
    console_line("[Cmd] ssh_connect: " + session_id);
    auto settings = core::ssh::read_connection_config(config);
    if (!settings) return settings.error();
    const auto& s = settings.value();
    console_line("[Cmd] Connecting to host='" + s.host + "' port=" + std::to_string(s.port) + " user='" +
                 s.username + "'");
    if (auto connected = state.sessions.connect(session_id, s); !connected) return connected.error();
    return success_reply();
}

Result<Json> ssh_execute_command(AppState& state, const Text& session_id, const Text& command,
                                 const OptText& stdin_text) {
    // Only the logged text is cut to kPreviewBytes; the session manager gets the whole command.
    console_line("[Cmd] ssh_execute_command: " + session_id + " -> " + core::ssh::utf8_prefix(command, kPreviewBytes));
    auto result = state.sessions.execute_command(session_id, command, stdin_text);
    if (!result) return result.error();
    return result.value().to_json();
}

// The two emit callbacks of the app context go to the session manager along with the terminal
// size.
Result<Json> ssh_open_shell(const AppContextRef& app, AppState& state, const Text& session_id,
                            std::uint16_t cols, std::uint16_t rows) {
    console_line("[Cmd] ssh_open_shell: " + session_id + " (" + std::to_string(cols) + "x" +
                 std::to_string(rows) + ")");
    if (auto opened = state.sessions.open_shell(session_id, cols, rows, app.emit, app.emit_counted); !opened) return opened.error();
    return success_reply();
}

// Unlike the neighbouring commands this one logs nothing, so what is sent to the shell does not
// reach the console from here.
Result<Json> ssh_write(AppState& state, const Text& session_id, const Text& data) {
    if (auto written = state.sessions.write_to_shell(session_id, data); !written) return written.error();
    return Json(nullptr);
}

// The reply is null whatever the session manager made of the id; no outcome of the resize is
// passed on.
Result<Json> ssh_resize(AppState& state, const Text& session_id, std::uint16_t cols, std::uint16_t rows) {
    state.sessions.resize_shell(session_id, cols, rows);
    return Json(nullptr);
}

// Reports success once close_shell returns, without an outcome from it.
Result<Json> ssh_close_shell(AppState& state, const Text& session_id) {
    console_line("[Cmd] ssh_close_shell: " + session_id);
    state.sessions.close_shell(session_id);
    return success_reply();
}

Result<Json> ssh_disconnect_all(AppState& state) {
    console_line("[Bridge] ssh_disconnect_all: disconnecting all sessions");
    state.sessions.disconnect_all();
    return Json(nullptr);
}

}  // namespace app::commands
