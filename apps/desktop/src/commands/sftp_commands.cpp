#include "apps/desktop/src/commands/commands.hpp"

namespace app::commands {

Result<Json> sftp_connect(AppState&, const Text&, const Json&) { return not_available("sftp_connect"); }
Result<Json> sftp_list(AppState&, const Text&, const Text&) { return not_available("sftp_list"); }
Result<Json> sftp_create_directory(AppState&, const Text&, const Text&) {
    return not_available("sftp_create_directory");
}
Result<Json> sftp_rename(AppState&, const Text&, const Text&, const Text&) { return not_available("sftp_rename"); }
Result<Json> sftp_delete_file(AppState&, const Text&, const Text&) { return not_available("sftp_delete_file"); }
Result<Json> sftp_delete_directory(AppState&, const Text&, const Text&) {
    return not_available("sftp_delete_directory");
}
Result<Json> sftp_upload(const AppContextRef&, AppState&, const Text&, const Text&, const Text&) {
    return not_available("sftp_upload");
}
Result<Json> sftp_download(const AppContextRef&, AppState&, const Text&, const Text&, const Text&) {
    return not_available("sftp_download");
}

}  // namespace app::commands
