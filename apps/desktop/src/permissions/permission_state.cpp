/*
 * Collects the module manifests, resolves the single grant against them and wraps the resulting
 * table in a gate. compiled_gate runs the whole chain: build_permission_state fills the manifests
 * first and the table from them, then make_gate shares that state with the gate. A grant that does
 * not resolve travels back as an error result, which compiled_gate turns into a gate over an empty
 * table.
 */
#include <cstdio>
#include <utility>

#include "apps/desktop/src/permissions/manifest_builders.hpp"
#include "apps/desktop/src/permissions/permissions.hpp"
#include "platform/acl/resolve_grant.hpp"

namespace app::permissions {

platform::acl::ManifestMap build_manifests() {
    // Built in byte order of the module keys; the map keeps that order anyway.
    platform::acl::ManifestMap manifests;
    add_core_manifests(manifests);
    add_webview_and_window_manifests(manifests);
    add_dialog_manifest(manifests);
    add_fs_manifest(manifests);
    add_log_manifest(manifests);
    add_shell_manifest(manifests);
    return manifests;
}

platform::acl::Grant main_grant() {
    platform::acl::Grant grant;
    grant.identifier = "main-window";
    grant.is_local = true;
    grant.windows = {"*"};
    // A manifest alone grants nothing: the log module has one but is not listed here, so this
    // grant gives none of its permissions.
    grant.permissions = {"core:default", "core:window:allow-start-dragging", "dialog:default", "fs:default",
                         "shell:default"};
    return grant;
}

core::Result<platform::acl::CommandPermissionTable> build_permission_table(const platform::acl::ManifestMap& manifests) {
    const platform::acl::Grant grants[] = {main_grant()};
    return platform::acl::resolve_grants(manifests, grants);
}

core::Result<std::shared_ptr<const PermissionState>> build_permission_state() {
    auto state = std::make_shared<PermissionState>();
    state->manifests = build_manifests();
    auto table = build_permission_table(state->manifests);
    // On an error the half-filled state is dropped here, so a caller never sees manifests without
    // their table.
    if (!table) return table.error();
    state->table = std::move(table).value();
    return std::shared_ptr<const PermissionState>(std::move(state));
}

// Uses the aliasing form of shared_ptr: the pointer leads to the table inside the state but shares
// ownership of the state as a whole. `state` must not be null, because its table's address is
// taken.
platform::acl::ModuleGate make_gate(std::shared_ptr<const PermissionState> state) {
    // The gate keeps the whole state (manifests and table) alive.
    std::shared_ptr<const platform::acl::CommandPermissionTable> table(state, &state->table);
    return platform::acl::make_acl_gate(std::move(table));
}

platform::acl::ModuleGate compiled_gate() {
    auto state = build_permission_state();
    if (state) return make_gate(std::move(state).value());
    std::fprintf(stderr, "[Permissions] the compiled permissions do not resolve: %s\n", state.message().c_str());
    // Fail closed: an empty table lets no module command through.
    return platform::acl::make_acl_gate(std::make_shared<const platform::acl::CommandPermissionTable>());
}

}  // namespace app::permissions
