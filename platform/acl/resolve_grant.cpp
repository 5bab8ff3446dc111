/*
 * Expands grants into the command table by a depth-first walk over the manifests. resolve_grants
 * feeds the grants in order to one Resolver, which first turns a grant's pages, windows and
 * webviews into per-grant state and then follows its references through sets down to single
 * permissions. Each permission reached writes either command entries or global scope entries into
 * the shared table. The first error stops the walk and travels back up as the result.
 */
#include "platform/acl/resolve_grant.hpp"

#include <set>
#include <utility>

namespace platform::acl {

namespace {

// Sets deeper than this are taken for a cycle.
constexpr int kMaxSetDepth = 16;

struct Reference {
    std::string module;
    std::string identifier;
};

core::Result<Reference> split_reference(const std::string& reference) {
    // The last colon splits, because module keys may hold colons themselves: "core:window:default"
    // gives module "core:window" and identifier "default".
    const auto colon = reference.rfind(':');
    // Both halves must be non-empty, so "fs", ":read" and "fs:" are all refused here rather than
    // looked up.
    if (colon == std::string::npos || colon == 0 || colon + 1 == reference.size())
        return core::make_error("permission reference \"" + reference + "\" is not of the form module:identifier");
    return Reference{reference.substr(0, colon), reference.substr(colon + 1)};
}

class Resolver {
public:
    Resolver(const ManifestMap& manifests, CommandPermissionTable& table) : m_manifests(manifests), m_table(table) {}

    core::Result<void> add_grant(const Grant& grant) {
        // The contexts and patterns are worked out once per grant and copied into every entry it
        // produces, so they must be complete before the first add_entry call.
        m_contexts.clear();
        if (grant.is_local) m_contexts.push_back(ExecutionContext{true, std::nullopt});
        for (const auto& url : grant.remote_urls) m_contexts.push_back(ExecutionContext{false, GlobPattern(url)});
        m_windows.clear();
        m_webviews.clear();
        for (const auto& w : grant.windows) m_windows.emplace_back(w);
        for (const auto& w : grant.webviews) m_webviews.emplace_back(w);
        // Forgetting the permissions of the previous grant lets this one add the same permission
        // again for its own windows and pages.
        m_reached.clear();
        for (const auto& reference : grant.permissions) {
            auto ref = split_reference(reference);
            if (!ref) return ref.error();
            if (auto added = add_entry(ref.value(), 0); !added) return added;
        }
        return {};
    }

private:
    // An identifier of a manifest: its default set, a set, or a permission.
    core::Result<void> add_entry(const Reference& ref, int depth) {
        auto manifest_it = m_manifests.find(ref.module);
        if (manifest_it == m_manifests.end()) return core::make_error("unknown permission module \"" + ref.module + "\"");
        const PermissionManifest& manifest = manifest_it->second;
        // Only permissions are recorded in m_reached, not sets, so this limit is what ends a
        // cycle. A grant's own reference starts at depth 0 and each nested member adds one; depth
        // 16 still passes and 17 fails.
        if (depth > kMaxSetDepth)
            return core::make_error("permission set \"" + ref.module + ":" + ref.identifier + "\" contains itself");

        const PermissionSet* set = nullptr;
        // The order decides name clashes: "default" always means the default set, and a permission
        // hides a set of the same identifier.
        if (ref.identifier == "default") {
            if (!manifest.default_set) return core::make_error("module \"" + ref.module + "\" has no default set");
            set = &*manifest.default_set;
        } else if (auto it = manifest.permissions.find(ref.identifier); it != manifest.permissions.end()) {
            return add_permission(ref, it->second);
        } else if (auto sit = manifest.sets.find(ref.identifier); sit != manifest.sets.end()) {
            set = &sit->second;
        } else {
            return core::make_error("unknown permission \"" + ref.module + ":" + ref.identifier + "\"");
        }
        for (const auto& member : set->members) {
            // A member names an entry of the same manifest unless it is a full
            // reference (the umbrella manifest's default set).
            Reference member_ref{ref.module, member};
            if (member.find(':') != std::string::npos) {
                auto full = split_reference(member);
                if (!full) return full.error();
                member_ref = std::move(full).value();
            }
            if (auto added = add_entry(member_ref, depth + 1); !added) return added;
        }
        return {};
    }

    core::Result<void> add_permission(const Reference& ref, const Permission& permission) {
        // A permission reached twice, say directly and through a set, counts as success but adds
        // nothing the second time. The full module key is used, so "core:fs:read" and "fs:read"
        // stay distinct here although their command keys share the module name "fs".
        if (!m_reached.insert(ref.module + ":" + ref.identifier).second) return {};
        const std::string module = module_name_of(ref.module);

        if (permission.commands_allowed.empty() && permission.commands_denied.empty()) {
            // Global scopes gather across grants: entries are appended, so a permission reached by
            // two grants contributes its entries twice.
            ResolvedScope& scope = m_table.global_scopes[module];
            if (permission.scope_allowed)
                scope.allowed.insert(scope.allowed.end(), permission.scope_allowed->begin(), permission.scope_allowed->end());
            if (permission.scope_denied)
                scope.denied.insert(scope.denied.end(), permission.scope_denied->begin(), permission.scope_denied->end());
            return {};
        }

        std::optional<std::uint64_t> scope_id;
        if (permission.scope_allowed || permission.scope_denied) {
            // Ids start at 1 and nothing is erased from the map, so size + 1 is always unused. The
            // id is taken before operator[] inserts the new scope, and all commands of this
            // permission share it.
            scope_id = m_table.command_scopes.size() + 1;
            ResolvedScope& scope = m_table.command_scopes[*scope_id];
            if (permission.scope_allowed) scope.allowed = *permission.scope_allowed;
            if (permission.scope_denied) scope.denied = *permission.scope_denied;
        }
        for (const auto& command : permission.commands_allowed) add_commands(m_table.allowed_commands, ref.module, command, scope_id);
        for (const auto& command : permission.commands_denied) add_commands(m_table.denied_commands, ref.module, command, scope_id);
        return {};
    }

    void add_commands(std::map<std::string, std::vector<ResolvedCommand>>& into, const std::string& manifest_key,
                      const std::string& command, std::optional<std::uint64_t> scope_id) {
        // Returning before the lookup matters, since operator[] would otherwise leave a command
        // key with an empty entry list.
        if (m_contexts.empty()) return;  // a grant for no page adds nothing
        auto& entries = into[command_key(manifest_key, command)];
        // A local grant with two remote addresses has three contexts, so each command gains three
        // entries, each carrying the full window and webview lists.
        for (const auto& context : m_contexts) entries.push_back(ResolvedCommand{context, m_windows, m_webviews, scope_id});
    }

    // Held by reference: the manifests and the table must outlive the resolver.
    const ManifestMap& m_manifests;
    CommandPermissionTable& m_table;
    std::vector<ExecutionContext> m_contexts;
    std::vector<GlobPattern> m_windows;
    std::vector<GlobPattern> m_webviews;
    std::set<std::string> m_reached;
};

}  // namespace

core::Result<CommandPermissionTable> resolve_grants(const ManifestMap& manifests, std::span<const Grant> grants) {
    CommandPermissionTable table;
    Resolver resolver(manifests, table);
    for (const auto& grant : grants) {
        // An error discards the partly filled table, so callers see either every grant resolved or
        // none.
        if (auto added = resolver.add_grant(grant); !added) return added.error();
    }
    return table;
}

}  // namespace platform::acl
