/*
 * Runs the remote file commands against sessions held in the shared AppState. Listing, creating
 * and renaming look up a file session and then run the work through run_blocking_job; deletion
 * leaves the lookup to delete_path. Uploads and downloads start from a session's connection
 * settings instead, and report through the application's emit function. A failed lookup returns
 * its error before any job starts.
 */
#include "apps/desktop/src/commands/commands.hpp"
#include "core/sftp/remote_jobs.hpp"
#include "core/sftp/task_failure.hpp"
#include "core/sftp/transfer_job.hpp"
#include "core/ssh/connection_config.hpp"
#include "core/ssh/console.hpp"

namespace app::commands {

namespace {

using core::sftp::run_blocking_job;

void console_line(const std::string& text) { core::ssh::console_line("[Commands] " + text); }

Json success() { return Json{{"success", true}}; }

// Turns a result without a value into the page's reply, so commands that only succeed or fail
// answer alike.
Result<Json> success_or_error(const Result<void>& done) {
    if (!done) return done.error();
    return success();
}

}  // namespace

Result<Json> sftp_connect(AppState& state, const Text& session_id, const Json& config) {
    console_line("sftp_connect: " + session_id);
    // Checked before the session lookup, so a malformed config fails even when a session with this
    // id already exists.
    auto settings = core::ssh::read_connection_config(config);
    if (!settings) return settings.error();
    // On a match the settings just read are dropped: the existing session keeps its own, even if
    // the new config names another host.
    if (state.sessions.find_exact(session_id)) {
        console_line("SFTP will reuse existing SSH session: " + session_id);
        return success();
    }
    return success_or_error(state.sessions.connect(session_id, *settings));
}

Result<Json> sftp_list(AppState& state, const Text& session_id, const Text& path) {
    console_line("sftp_list: " + session_id + " " + path);
    auto entry = state.sessions.find_file_session(session_id);
    if (!entry) return entry.error();
    // The lambda borrows entry and path by reference. That holds because the job's result is
    // needed here, so this frame outlives the work.
    auto files = run_blocking_job<Json>([&] { return core::sftp::list_remote_directory(*entry, path); });
    if (!files) return files.error();
    return Json{{"success", true}, {"files", std::move(files).value()}};
}

Result<Json> sftp_create_directory(AppState& state, const Text& session_id, const Text& path) {
    auto entry = state.sessions.find_file_session(session_id);
    if (!entry) return entry.error();
    return success_or_error(run_blocking_job<void>([&] { return core::sftp::create_remote_directory(*entry, path); }));
}

Result<Json> sftp_rename(AppState& state, const Text& session_id, const Text& old_path, const Text& new_path) {
    auto entry = state.sessions.find_file_session(session_id);
    if (!entry) return entry.error();
    return success_or_error(
        run_blocking_job<void>([&] { return core::sftp::rename_remote_path(*entry, old_path, new_path); }));
}

// One body under two names: the server's STAT decides between file and folder.
Result<Json> sftp_delete_file(AppState& state, const Text& session_id, const Text& path) {
    // Takes the session manager rather than an entry, unlike the listing and rename commands, and
    // is not wrapped in run_blocking_job here.
    return success_or_error(core::sftp::delete_path(state.sessions, session_id, path));
}

Result<Json> sftp_delete_directory(AppState& state, const Text& session_id, const Text& path) {
    return sftp_delete_file(state, session_id, path);
}

Result<Json> sftp_upload(const AppContextRef& app, AppState& state, const Text& session_id, const Text& local_path,
                         const Text& remote_path) {
    auto config = state.sessions.get_connection_config(session_id);  // a copy; no lock is kept
    if (!config) return config.error();
    // The transfer gets the settings, not the session entry, so it does not use an entry looked up
    // here. Progress or other events can go out through app.emit while this call waits.
    return success_or_error(run_blocking_job<void>(
        [&] { return core::sftp::upload_file_blocking(*config, local_path, remote_path, app.emit); }));
}

// The path order is the reverse of sftp_upload: source first in both, so here the remote path
// precedes the local one. Both are plain strings, and a swap would still compile.
Result<Json> sftp_download(const AppContextRef& app, AppState& state, const Text& session_id,
                           const Text& remote_path, const Text& local_path) {
    auto config = state.sessions.get_connection_config(session_id);
    if (!config) return config.error();
    return success_or_error(run_blocking_job<void>(
        [&] { return core::sftp::download_file_blocking(*config, remote_path, local_path, app.emit); }));
}

}  // namespace app::commands
