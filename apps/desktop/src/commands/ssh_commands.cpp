#include "apps/desktop/src/commands/commands.hpp"

namespace app::commands {

Result<Json> ssh_connect(AppState&, const Text&, const Json&) { return not_available("ssh_connect"); }
Result<Json> ssh_execute_command(AppState&, const Text&, const Text&, const OptText&) {
    return not_available("ssh_execute_command");
}
Result<Json> ssh_open_shell(const AppContextRef&, AppState&, const Text&, std::uint16_t, std::uint16_t) {
    return not_available("ssh_open_shell");
}
Result<Json> ssh_write(AppState&, const Text&, const Text&) { return not_available("ssh_write"); }
Result<Json> ssh_resize(AppState&, const Text&, std::uint16_t, std::uint16_t) { return not_available("ssh_resize"); }
Result<Json> ssh_close_shell(AppState&, const Text&) { return not_available("ssh_close_shell"); }
Result<Json> ssh_disconnect_all(AppState&) { return not_available("ssh_disconnect_all"); }

}  // namespace app::commands
