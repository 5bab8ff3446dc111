// Stand-ins for the command bodies in fuzz builds: reading arguments is what
// is fuzzed, so no body may touch files, processes or the network, and the
// fuzz build need not compile any subsystem. Each refuses with one text.

#include "apps/desktop/src/commands/commands.hpp"

namespace app::commands {

namespace {
// Returns an ordinary error result rather than aborting, so a body that did get called would not
// look like a crash to the fuzzer.
Result<Json> refused() { return core::make_error("command bodies do not run in fuzz builds"); }
}  // namespace

// These definitions satisfy the linker in place of the real bodies, so each signature has to match
// its declaration in commands.hpp. With other parameter types a definition here would compile as a
// separate overload, and the declared function would be left undefined at link time. The
// parameters have no names because nothing reads them.
Result<Json> ssh_connect(AppState&, const Text&, const Json&) { return refused(); }
Result<Json> ssh_execute_command(AppState&, const Text&, const Text&, const OptText&) { return refused(); }
Result<Json> ssh_open_shell(const AppContextRef&, AppState&, const Text&, std::uint16_t, std::uint16_t) {
    return refused();
}
Result<Json> ssh_write(AppState&, const Text&, const Text&) { return refused(); }
Result<Json> ssh_resize(AppState&, const Text&, std::uint16_t, std::uint16_t) { return refused(); }
Result<Json> ssh_close_shell(AppState&, const Text&) { return refused(); }
Result<Json> ssh_disconnect_all(AppState&) { return refused(); }

// Here too the refusal comes before any work: no ssh or ssh-keygen is started, no file is read or
// written and no link is opened.
Result<Json> check_ssh_installation() { return refused(); }
Result<Json> check_ssh_keys() { return refused(); }
Result<Json> generate_ssh_key(const Text&, const OptText&) { return refused(); }
Result<Json> export_data_to_file(const Text&, const Text&) { return refused(); }
Result<Json> read_data_from_file(const Text&) { return refused(); }
Result<Json> open_external_link(const Text&) { return refused(); }

Result<Json> sftp_connect(AppState&, const Text&, const Json&) { return refused(); }
Result<Json> sftp_list(AppState&, const Text&, const Text&) { return refused(); }
Result<Json> sftp_create_directory(AppState&, const Text&, const Text&) { return refused(); }
Result<Json> sftp_rename(AppState&, const Text&, const Text&, const Text&) { return refused(); }
Result<Json> sftp_delete_file(AppState&, const Text&, const Text&) { return refused(); }
Result<Json> sftp_delete_directory(AppState&, const Text&, const Text&) { return refused(); }
Result<Json> sftp_upload(const AppContextRef&, AppState&, const Text&, const Text&, const Text&) { return refused(); }
Result<Json> sftp_download(const AppContextRef&, AppState&, const Text&, const Text&, const Text&) { return refused(); }

// With no body behind them, the keys and addresses that the fuzzer makes up are neither sent nor
// stored.
Result<Json> ai_chat_request(const Text&, const Text&, const Text&, const Json&, const OptText&) { return refused(); }
Result<Json> ai_test_chat(const Text&, const Text&, const Text&, const OptText&) { return refused(); }
Result<Json> ai_list_models(const Text&, const Text&, const OptText&) { return refused(); }
Result<Json> ai_store_key(const Text&, const Text&) { return refused(); }
Result<Json> ai_read_key(const Text&) { return refused(); }
Result<Json> ai_delete_key(const Text&) { return refused(); }

// A command added to commands.hpp and used by code linked into the fuzz build needs its own line
// in this file, or that build stops at the link step.
Result<Json> node_release_index() { return refused(); }

}  // namespace app::commands
