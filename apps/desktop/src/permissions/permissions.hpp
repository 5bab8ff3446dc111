#pragma once
// The program's compiled module permissions: the manifests of the built-in
// modules, the one grant, and the table resolved from them. Built once on the
// context thread; nothing is read from files.

#include <memory>
#include <string_view>

#include "core/common/result.hpp"
#include "platform/acl/acl_check.hpp"
#include "platform/acl/permission_model.hpp"

namespace app::permissions {

// The app module's command that answers the version of our web-view layer.
// Its name must sort after "set_dock_visibility" and before "version".
inline constexpr std::string_view kFrameworkVersionCommand = "toolkit_version";

// The 14 manifests, by module key in byte order ("core" ... "shell").
platform::acl::ManifestMap build_manifests();

// The one grant: local pages, every window, the default sets of "core",
// "dialog", "fs" and "shell", and the window module's "allow-start-dragging".
platform::acl::Grant main_grant();

// The grant resolved against the manifests.
core::Result<platform::acl::CommandPermissionTable> build_permission_table(const platform::acl::ManifestMap& manifests);

// Everything the permission layer keeps for the life of the process.
struct PermissionState {
    platform::acl::ManifestMap manifests;
    platform::acl::CommandPermissionTable table;
};

// Builds the manifests and the table (an error only if the compiled data is
// inconsistent) and the channel's gate over them.
core::Result<std::shared_ptr<const PermissionState>> build_permission_state();
platform::acl::ModuleGate make_gate(std::shared_ptr<const PermissionState> state);

// The page channel's gate over the compiled permissions. Should the compiled
// data ever fail to resolve, the gate refuses every module command and the
// cause is reported on stderr once. Called once at start-up.
platform::acl::ModuleGate compiled_gate();

}  // namespace app::permissions
