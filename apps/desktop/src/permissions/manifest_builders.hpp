#pragma once
// Small builders for the compiled manifests: the data files list command
// names and default sets by hand, and these derive the mechanical parts.

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/acl/permission_model.hpp"

namespace app::permissions {

using platform::acl::Permission;
using platform::acl::PermissionManifest;
using platform::acl::PermissionSet;

// "read_text_file" -> "read-text-file".
std::string dashed(std::string command);

// A permission that allows (or denies) the listed commands.
Permission allowing(std::string identifier, std::vector<std::string> commands);
Permission denying(std::string identifier, std::vector<std::string> commands);

// For each command: "allow-" + dashed(command) allowing it alone and "deny-" +
// dashed(command) denying it alone.
void add_plain_permissions(PermissionManifest& manifest, const std::vector<std::string>& commands);

// A manifest of plain permissions only, with its default set in the given order.
PermissionManifest plain_manifest(const std::vector<std::string>& commands, std::vector<std::string> default_members);

PermissionSet make_set(std::string identifier, std::vector<std::string> members);

void add(PermissionManifest& manifest, Permission permission);
void add(PermissionManifest& manifest, PermissionSet set);

// The manifests of each module family (one file each).
void add_core_manifests(platform::acl::ManifestMap& manifests);
void add_webview_and_window_manifests(platform::acl::ManifestMap& manifests);
void add_dialog_manifest(platform::acl::ManifestMap& manifests);
void add_fs_manifest(platform::acl::ManifestMap& manifests);
void add_log_manifest(platform::acl::ManifestMap& manifests);
void add_shell_manifest(platform::acl::ManifestMap& manifests);

}  // namespace app::permissions
