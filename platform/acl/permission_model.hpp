#pragma once
// The data model of module-command permissions: what each built-in module
// offers (manifests of named permissions and sets), what the program grants,
// and the grant worked out into single commands (the table the check reads).
// All of it is built once at start-up and only read afterwards.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "platform/acl/glob_pattern.hpp"

namespace platform::acl {

// One named permission of a module: the commands it allows or denies, and
// for scope permissions the scope entries it carries.
struct Permission {
    std::optional<std::uint64_t> version;
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
    std::optional<std::vector<core::Json>> scope_allowed;
    std::optional<std::vector<core::Json>> scope_denied;
    std::optional<std::vector<std::string>> platforms;
    bool operator==(const Permission&) const = default;
};

// A named list of permissions or sets of the same manifest, in the given
// order. The umbrella manifest's default set holds full references
// ("core:path:default") instead.
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;
    bool operator==(const PermissionSet&) const = default;
};

// What one module offers. Maps are in byte order of their keys; each key
// equals its entry's identifier.
struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> sets;
    std::optional<core::Json> global_scope_schema;
    bool operator==(const PermissionManifest&) const = default;
};

// Module key ("core:window", "fs") to manifest, in byte order.
using ManifestMap = std::map<std::string, PermissionManifest>;

// Which pages a resolved entry applies to: the program's own (local) pages,
// or remote pages whose address matches a pattern.
struct ExecutionContext {
    bool is_local = true;
    std::optional<GlobPattern> remote_url;  // set only when !is_local
    bool operator==(const ExecutionContext&) const = default;
};

// One context in which a command may be called.
struct ResolvedCommand {
    ExecutionContext context;
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
    std::optional<std::uint64_t> scope_id;
    bool operator==(const ResolvedCommand&) const = default;
};

struct ResolvedScope {
    std::vector<core::Json> allowed;
    std::vector<core::Json> denied;
    bool operator==(const ResolvedScope&) const = default;
};

// The grant worked out into command keys ("plugin:" module "|" command).
struct CommandPermissionTable {
    bool check_app_commands = false;
    std::map<std::string, std::vector<ResolvedCommand>> allowed_commands;
    std::map<std::string, std::vector<ResolvedCommand>> denied_commands;
    std::map<std::uint64_t, ResolvedScope> command_scopes;
    std::map<std::string, ResolvedScope> global_scopes;
    bool operator==(const CommandPermissionTable&) const = default;
};

// What the program gives to which windows and pages. Permissions are
// references: module key and identifier joined by a colon, split at the last
// colon; the identifier "default" names the manifest's default set.
struct Grant {
    std::string identifier;
    bool is_local = true;
    std::vector<std::string> remote_urls;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::vector<std::string> permissions;
};

// The module name in command keys: the manifest key less a leading "core:".
std::string module_name_of(const std::string& manifest_key);

// "plugin:" + module name + "|" + command.
std::string command_key(const std::string& manifest_key, const std::string& command);

}  // namespace platform::acl
