#pragma once
// Works grants out against the manifests into the CommandPermissionTable.

#include <span>

#include "core/common/result.hpp"
#include "platform/acl/permission_model.hpp"

namespace platform::acl {

// For each grant, in order: every permission reached through its references
// (sets expanded recursively, each permission taken once per grant) adds,
// per command it allows or denies, one ResolvedCommand per page context of
// the grant; a permission that names no command adds its scope entries to
// its module's global scope (creating that scope even when it has none).
// A reference to an unknown module, permission or set, or a set that
// contains itself, is an error.
core::Result<CommandPermissionTable> resolve_grants(const ManifestMap& manifests, std::span<const Grant> grants);

}  // namespace platform::acl
