// The dialog, log and shell modules: plain allow-/deny- pairs and their
// default sets as written (dialog lists save before open).

#include "apps/desktop/src/permissions/manifest_builders.hpp"

namespace app::permissions {

void add_dialog_manifest(platform::acl::ManifestMap& manifests) {
    manifests["dialog"] = plain_manifest(
        {"ask", "confirm", "message", "open", "save"},
        {"allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"});
}

void add_log_manifest(platform::acl::ManifestMap& manifests) {
    manifests["log"] = plain_manifest({"log"}, {"allow-log"});
}

void add_shell_manifest(platform::acl::ManifestMap& manifests) {
    manifests["shell"] = plain_manifest({"execute", "kill", "open", "spawn", "stdin_write"}, {"allow-open"});
}

}  // namespace app::permissions
