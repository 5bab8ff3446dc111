/*
 * Turns hand-written command lists into permission manifests. plain_manifest drives the rest: for
 * each command add_plain_permissions builds an allowing and a denying permission, add() files both
 * under their own identifiers, and make_set wraps the default list. Nothing here checks that the
 * members of a set exist.
 */
#include "apps/desktop/src/permissions/manifest_builders.hpp"

#include <algorithm>
#include <utility>

namespace app::permissions {

std::string dashed(std::string command) {
    std::replace(command.begin(), command.end(), '_', '-');
    return command;
}

Permission allowing(std::string identifier, std::vector<std::string> commands) {
    Permission permission;
    permission.identifier = std::move(identifier);
    permission.commands_allowed = std::move(commands);
    return permission;
}

Permission denying(std::string identifier, std::vector<std::string> commands) {
    Permission permission;
    permission.identifier = std::move(identifier);
    permission.commands_denied = std::move(commands);
    return permission;
}

// A second permission with the same identifier replaces the first without notice; add_fs_manifest
// relies on this to widen two plain permissions.
void add(PermissionManifest& manifest, Permission permission) {
    // The key is copied out first, because the permission itself is moved into the map by the next
    // statement.
    std::string key = permission.identifier;
    manifest.permissions.insert_or_assign(std::move(key), std::move(permission));
}

void add(PermissionManifest& manifest, PermissionSet set) {
    std::string key = set.identifier;
    manifest.sets.insert_or_assign(std::move(key), std::move(set));
}

void add_plain_permissions(PermissionManifest& manifest, const std::vector<std::string>& commands) {
    for (const auto& command : commands) {
        // Only the identifier gets dashes; the command keeps its underscores, as in
        // "allow-read-dir" for "read_dir".
        add(manifest, allowing("allow-" + dashed(command), {command}));
        add(manifest, denying("deny-" + dashed(command), {command}));
    }
}

PermissionSet make_set(std::string identifier, std::vector<std::string> members) {
    return PermissionSet{std::move(identifier), "", std::move(members)};
}

PermissionManifest plain_manifest(const std::vector<std::string>& commands, std::vector<std::string> default_members) {
    PermissionManifest manifest;
    add_plain_permissions(manifest, commands);
    manifest.default_set = make_set("default", std::move(default_members));
    return manifest;
}

}  // namespace app::permissions
