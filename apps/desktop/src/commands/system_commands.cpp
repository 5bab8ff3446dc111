#include "apps/desktop/src/commands/commands.hpp"

namespace app::commands {

Result<Json> check_ssh_installation() { return not_available("check_ssh_installation"); }
Result<Json> check_ssh_keys() { return not_available("check_ssh_keys"); }
Result<Json> generate_ssh_key(const Text&, const OptText&) { return not_available("generate_ssh_key"); }
Result<Json> export_data_to_file(const Text&, const Text&) { return not_available("export_data_to_file"); }
Result<Json> read_data_from_file(const Text&) { return not_available("read_data_from_file"); }
Result<Json> open_external_link(const Text&) { return not_available("open_external_link"); }

}  // namespace app::commands
