#pragma once
// The bodies of the program's commands. The dispatcher reads and checks the
// JSON arguments, calls one of these on a runtime worker, and turns the result
// into the page's reply: a value becomes JSON, an Error its message.
// Each function may block; none may be called on the GTK main thread.

#include <cstdint>
#include <optional>
#include <string>

#include "apps/desktop/src/app_state.hpp"
#include "core/common/events.hpp"
#include "core/common/json.hpp"
#include "core/common/result.hpp"

namespace app::commands {

using core::Json;
using core::Result;
using Text = std::string;
using OptText = std::optional<std::string>;

// What a command needs of the application besides its state.
struct AppContextRef {
    core::EmitFn emit;  // broadcasts an event to every page
    // The same, and reports when the event has been handed to the page; empty
    // where nothing can report it (shell output then flows without limit).
    core::CountedEmitFn emit_counted = {};
};

// SSH sessions and shells (ssh_commands.cpp).
Result<Json> ssh_connect(AppState&, const Text& session_id, const Json& config);
Result<Json> ssh_execute_command(AppState&, const Text& session_id, const Text& command,
                                 const OptText& stdin_text);
Result<Json> ssh_open_shell(const AppContextRef&, AppState&, const Text& session_id,
                            std::uint16_t cols, std::uint16_t rows);
Result<Json> ssh_write(AppState&, const Text& session_id, const Text& data);
Result<Json> ssh_resize(AppState&, const Text& session_id, std::uint16_t cols, std::uint16_t rows);
Result<Json> ssh_close_shell(AppState&, const Text& session_id);
Result<Json> ssh_disconnect_all(AppState&);

// SSH client, keys, data files, links (system_commands.cpp).
Result<Json> check_ssh_installation();
Result<Json> check_ssh_keys();
Result<Json> generate_ssh_key(const Text& key_type, const OptText& email);
Result<Json> export_data_to_file(const Text& path, const Text& data);
Result<Json> read_data_from_file(const Text& path);
Result<Json> open_external_link(const Text& url);

// Remote files (sftp_commands.cpp).
Result<Json> sftp_connect(AppState&, const Text& session_id, const Json& config);
Result<Json> sftp_list(AppState&, const Text& session_id, const Text& path);
Result<Json> sftp_create_directory(AppState&, const Text& session_id, const Text& path);
Result<Json> sftp_rename(AppState&, const Text& session_id, const Text& old_path, const Text& new_path);
Result<Json> sftp_delete_file(AppState&, const Text& session_id, const Text& path);
Result<Json> sftp_delete_directory(AppState&, const Text& session_id, const Text& path);
Result<Json> sftp_upload(const AppContextRef&, AppState&, const Text& session_id,
                         const Text& local_path, const Text& remote_path);
Result<Json> sftp_download(const AppContextRef&, AppState&, const Text& session_id,
                           const Text& remote_path, const Text& local_path);

// AI providers and protected key storage (ai_commands.cpp).
Result<Json> ai_chat_request(const Text& provider, const Text& key, const Text& model,
                             const Json& messages, const OptText& base_url);
Result<Json> ai_test_chat(const Text& provider, const Text& key, const Text& model,
                          const OptText& base_url);
Result<Json> ai_list_models(const Text& provider, const Text& key, const OptText& base_url);
Result<Json> ai_store_key(const Text& credential_id, const Text& key);
Result<Json> ai_read_key(const Text& credential_id);
Result<Json> ai_delete_key(const Text& credential_id);

// Public web resources (web_commands.cpp).
Result<Json> node_release_index();

// The error a command answers while its subsystem is not part of the build.
inline core::Error not_available(const char* command) {
    return core::make_error(std::string("command ") + command + " is not available in this build");
}

}  // namespace app::commands
