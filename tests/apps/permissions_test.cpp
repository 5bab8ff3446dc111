// The compiled module permissions: the manifests, the grant resolved into the
// command table (checked against the written-out table of allowed commands),
// and the check the channel makes before every module command.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "apps/desktop/src/permissions/permissions.hpp"
#include "platform/acl/acl_check.hpp"
#include "platform/acl/resolve_grant.hpp"

namespace {

using namespace platform::acl;
using Strings = std::vector<std::string>;
namespace perms = app::permissions;

// The map is built on the first call and kept for the whole run, so the tests share one copy by
// const reference. A test that needs other manifests builds its own map, as the resolution tests
// do.
const ManifestMap& manifests() {
    static const ManifestMap built = perms::build_manifests();
    return built;
}

// The table is resolved once, on first use, from the shared manifests. If that fails, the failure
// is recorded against whichever test called first and an empty table is kept, so later tests fail
// on its contents instead of reading the value of a failed result.
const CommandPermissionTable& table() {
    static const CommandPermissionTable built = [] {
        auto t = perms::build_permission_table(manifests());
        EXPECT_TRUE(t.is_ok()) << t.message();
        return t.is_ok() ? t.value() : CommandPermissionTable{};
    }();
    return built;
}

// Keys come out in the map's iteration order and are not sorted here. Comparing the result with a
// written-out list therefore checks the order as well as the content.
template <class Map>
Strings keys_of(const Map& map) {
    Strings keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    return keys;
}

// The allowed commands, written out module by module (each in byte order).
Strings expected_allowed_keys() {
    const std::string fw(perms::kFrameworkVersionCommand);
    // The keys are joined in this order without sorting, so both modules and commands must stay in
    // byte order to match the table. The counts are 7, 5, 4, 9, 5, 22, 8, 1, 1, 11, 4 and 27,
    // together 104. The log module has a manifest but no row, because the program's grant does not
    // reach it.
    const std::vector<std::pair<std::string, Strings>> modules = {
        {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", fw, "version"}},
        {"dialog", {"ask", "confirm", "message", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs", {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                "read_text_file_lines_next", "scope-app-index", "scope-app-recursive"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                  "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                  "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                  "set_text", "text"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                  "resolve_directory"}},
        {"resources", {"close"}},
        {"shell", {"open"}},
        {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                  "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
                    "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                    "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                    "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
                    "outer_size", "primary_monitor", "scale_factor", "start_dragging", "theme", "title"}},
    };
    // A command key has the form plugin:module|command, and a core module loses its core: prefix
    // there: the close command of core:resources becomes plugin:resources|close.
    Strings keys;
    for (const auto& [module, commands] : modules)
        for (const auto& command : commands) keys.push_back("plugin:" + module + "|" + command);
    return keys;
}

TEST(PermissionTable, EqualsTheWrittenOutGrant) {
    const CommandPermissionTable& t = table();
    const Strings keys = keys_of(t.allowed_commands);
    EXPECT_EQ(keys, expected_allowed_keys());
    // front() and back() need a non-empty list. The comparison above does not stop the test, so
    // this assertion has to, for instance when a failed resolution left the table empty.
    ASSERT_EQ(keys.size(), 104u);
    EXPECT_EQ(keys.front(), "plugin:app|bundle_type");
    EXPECT_EQ(keys.back(), "plugin:window|title");

    // The entry expected for each allowed command: a local context, the window pattern "*", and
    // the last two members empty. One value serves for all, since the whole table comes from the
    // same conditions.
    const ResolvedCommand only{ExecutionContext{true, std::nullopt}, {GlobPattern("*")}, {}, std::nullopt};
    for (const auto& [key, entries] : t.allowed_commands) {
        ASSERT_EQ(entries.size(), 1u) << key;
        EXPECT_EQ(entries.front(), only) << key;
    }
    EXPECT_FALSE(t.check_app_commands);
    EXPECT_TRUE(t.denied_commands.empty());
    EXPECT_TRUE(t.command_scopes.empty());
    // The fs entry exists although its scope is empty. The two members of fs:deny-default have
    // neither commands nor paths, and a permission without commands goes to the global scope of
    // its module, which creates the entry. SingleDefaultSets shows the same for that set alone.
    EXPECT_EQ(t.global_scopes, (std::map<std::string, ResolvedScope>{{"fs", ResolvedScope{}}}));
}

// The name is compared with its neighbours instead of being spelled out. set_dock_visibility is an
// app command outside the default set and sorts after remove_listener, so it is a tighter lower
// bound than the entry that precedes the name in the list.
TEST(PermissionTable, FrameworkVersionCommandSortsWhereTheListsPlaceIt) {
    const std::string fw(perms::kFrameworkVersionCommand);
    EXPECT_GT(fw, "set_dock_visibility");
    EXPECT_LT(fw, "version");
    EXPECT_EQ(fw.substr(fw.size() - 8), "_version");
}

// One row of the expected counts. The initialisers are positional, so the member order matters:
// {"core:app", 28, 0, 7} means 28 permissions, no sets and 7 default members. Default members are
// counted as written, so a nested set counts as one.
struct ManifestCounts {
    const char* key;
    std::size_t permissions, sets, default_members;
};

TEST(Manifests, KeysCountsAndTotals) {
    const std::vector<ManifestCounts> expected = {
        {"core", 0, 0, 9},          {"core:app", 28, 0, 7},   {"core:event", 8, 0, 4},   {"core:image", 10, 0, 5},
        {"core:menu", 44, 0, 22},   {"core:path", 16, 0, 8},  {"core:resources", 2, 0, 1}, {"core:tray", 22, 0, 11},
        {"core:webview", 36, 0, 4}, {"core:window", 152, 0, 26}, {"dialog", 10, 0, 5}, {"fs", 136, 151, 3},
        {"log", 2, 0, 1},           {"shell", 10, 0, 1},
    };
    Strings expected_keys;
    for (const auto& e : expected) expected_keys.push_back(e.key);
    // This finds missing and surplus modules but does not stop the test. With a missing module,
    // at() in the loop below throws and ends it there.
    EXPECT_EQ(keys_of(manifests()), expected_keys);

    std::size_t permissions = 0, commands = 0, scope_entries = 0, set_members = 0, default_members = 0;
    for (const auto& e : expected) {
        SCOPED_TRACE(e.key);
        const PermissionManifest& m = manifests().at(e.key);
        EXPECT_EQ(m.permissions.size(), e.permissions);
        EXPECT_EQ(m.sets.size(), e.sets);
        // The default set is optional and is read on the next lines, so an unset one must stop the
        // test here.
        ASSERT_TRUE(m.default_set);
        EXPECT_EQ(m.default_set->identifier, "default");
        EXPECT_EQ(m.default_set->description, "");
        EXPECT_EQ(m.default_set->members.size(), e.default_members);
        EXPECT_FALSE(m.global_scope_schema);
        permissions += m.permissions.size();
        default_members += m.default_set->members.size();
        for (const auto& [id, p] : m.permissions) {
            EXPECT_EQ(id, p.identifier);
            EXPECT_FALSE(p.description || p.version || p.platforms || p.scope_denied) << id;
            // Every command of a module has exactly one deny- permission.
            if (id.rfind("deny-", 0) == 0) commands += p.commands_denied.size();
            if (p.scope_allowed) scope_entries += p.scope_allowed->size();
        }
        for (const auto& [id, set] : m.sets) {
            EXPECT_EQ(id, set.identifier);
            EXPECT_EQ(set.description, "");
            set_members += set.members.size();
        }
    }
    // The totals of permissions and default members are the sums of the rows above. Commands,
    // scope entries and set members have no per-module numbers, so for them these totals are what
    // reveals a lost or added item.
    EXPECT_EQ(permissions, 476u);
    EXPECT_EQ(commands, 195u);
    EXPECT_EQ(scope_entries, 145u);
    EXPECT_EQ(set_members, 302u);
    EXPECT_EQ(default_members, 107u);
}

TEST(Manifests, DefaultSetsKeepTheirGivenOrder) {
    // Permission ids use dashes where command names use underscores: bundle_type is allowed by
    // allow-bundle-type. The constant holds the command form, so it is converted before it can
    // stand in the core:app list.
    const std::string fw_permission = "allow-" + std::string(perms::kFrameworkVersionCommand);
    std::string dashed_fw = fw_permission;
    for (char& c : dashed_fw) c = c == '_' ? '-' : c;
    const std::map<std::string, Strings> expected = {
        {"core", {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                  "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                  "core:tray:default"}},
        {"core:app", {"allow-version", "allow-name", dashed_fw, "allow-identifier", "allow-bundle-type",
                      "allow-register-listener", "allow-remove-listener"}},
        {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
        {"core:path", {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
                       "allow-extname", "allow-basename", "allow-is-absolute"}},
        {"core:webview", {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                          "allow-internal-toggle-devtools"}},
        {"dialog", {"allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"}},
        {"fs", {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}},
        {"log", {"allow-log"}},
        {"shell", {"allow-open"}},
    };
    // Members are compared as vectors, so their order counts. The default set is dereferenced
    // directly here; KeysCountsAndTotals asserts that it is set.
    for (const auto& [key, members] : expected) EXPECT_EQ(manifests().at(key).default_set->members, members) << key;

    const Strings& window = manifests().at("core:window").default_set->members;
    EXPECT_EQ(Strings(window.begin(), window.begin() + 2), (Strings{"allow-get-all-windows", "allow-scale-factor"}));
    EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
    // The default set leaves start_dragging out, yet the program's table allows it. The grant must
    // name it separately, which turns the 26 default members into 27 window commands.
    EXPECT_EQ(std::count(window.begin(), window.end(), "allow-start-dragging"), 0);

    // Outside core:app, a default set is every allow- permission of its module.
    for (const char* key : {"core:event", "core:image", "core:menu", "core:path", "core:resources", "core:tray",
                            "dialog", "log"}) {
        const auto& m = manifests().at(key);
        // Sets are compared because a default set keeps its own order while the permissions are
        // walked in byte order. For core:event, 4 of the 8 permissions are allow- ones and the
        // default set has 4 members. Modules whose defaults leave commands out, such as
        // core:webview, are not in this list.
        std::set<std::string> allows;
        for (const auto& [id, p] : m.permissions)
            if (id.rfind("allow-", 0) == 0) allows.insert(id);
        EXPECT_EQ(std::set<std::string>(m.default_set->members.begin(), m.default_set->members.end()), allows) << key;
    }
}

TEST(Manifests, PlainPermissionsFollowTheRuleAndByteOrder) {
    for (const auto& [key, m] : manifests()) {
        // Permissions of fs may name several commands or none and may carry paths, so the
        // one-command rule does not hold there. The next test covers them.
        if (key == "fs") continue;
        for (const auto& [id, p] : m.permissions) {
            // Searching backwards from position 0 can match at the start alone, so this is a
            // prefix test. An id without allow- is taken as a deny- one, and the comparison at the
            // end of the loop fails if it is neither.
            const bool allow = id.rfind("allow-", 0) == 0;
            const Strings& named = allow ? p.commands_allowed : p.commands_denied;
            ASSERT_EQ(named.size(), 1u) << key << " " << id;
            EXPECT_TRUE((allow ? p.commands_denied : p.commands_allowed).empty()) << id;
            std::string dashed = named.front();
            for (char& c : dashed) c = c == '_' ? '-' : c;
            EXPECT_EQ(id, (allow ? "allow-" : "deny-") + dashed);
        }
    }
    const Strings window = keys_of(manifests().at("core:window").permissions);
    EXPECT_EQ(Strings(window.begin(), window.begin() + 4),
              (Strings{"allow-available-monitors", "allow-center", "allow-close", "allow-create"}));
    const Strings menu = keys_of(manifests().at("core:menu").permissions);
    EXPECT_EQ(menu.front(), "allow-append");
    EXPECT_EQ(menu.back(), "deny-text");
    EXPECT_EQ(keys_of(manifests().at("dialog").permissions),
              (Strings{"allow-ask", "allow-confirm", "allow-message", "allow-open", "allow-save", "deny-ask",
                       "deny-confirm", "deny-message", "deny-open", "deny-save"}));
    EXPECT_EQ(keys_of(manifests().at("shell").permissions),
              (Strings{"allow-execute", "allow-kill", "allow-open", "allow-spawn", "allow-stdin-write",
                       "deny-execute", "deny-kill", "deny-open", "deny-spawn", "deny-stdin-write"}));
    // start_dragging belongs to the window module, so the webview manifest must not offer it. The
    // next line checks that the id is not also stored with the underscores of the command name.
    EXPECT_EQ(manifests().at("core:webview").permissions.count("allow-start-dragging"), 0u);
    EXPECT_EQ(manifests().at("core:window").permissions.count("allow_start_dragging"), 0u);
    EXPECT_TRUE(manifests().at("core").permissions.empty());
}

TEST(Manifests, FileSystemExceptionsGroupsAndScopes) {
    const PermissionManifest& fs = manifests().at("fs");
    // The reference return type is written out because the lambda would otherwise deduce a value
    // and copy the permission. An unknown id makes at() throw, which fails the test.
    auto perm = [&](const std::string& id) -> const Permission& { return fs.permissions.at(id); };
    // The two sides of a pair need not name the same commands. The allow side adds
    // read_text_file_lines_next, while the deny side names the first command alone;
    // allow-write-file likewise adds open and write.
    EXPECT_EQ(perm("allow-read-text-file-lines").commands_allowed,
              (Strings{"read_text_file_lines", "read_text_file_lines_next"}));
    EXPECT_EQ(perm("deny-read-text-file-lines").commands_denied, (Strings{"read_text_file_lines"}));
    EXPECT_EQ(perm("allow-write-file").commands_allowed, (Strings{"write_file", "open", "write"}));
    EXPECT_EQ(perm("deny-write-file").commands_denied, (Strings{"write_file"}));
    EXPECT_EQ(perm("read-meta").commands_allowed, (Strings{"read_dir", "stat", "lstat", "fstat", "exists", "size"}));
    // scope-app-index stands here as a command name, although fs also has a permission with that
    // id. It becomes the allowed key plugin:fs|scope-app-index and brings none of that
    // permission's paths, which agrees with the empty command_scopes of the program's table.
    EXPECT_EQ(perm("create-app-specific-dirs").commands_allowed, (Strings{"mkdir", "scope-app-index"}));
    for (const char* empty : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"}) {
        EXPECT_TRUE(perm(empty).commands_allowed.empty() && perm(empty).commands_denied.empty()) << empty;
        EXPECT_FALSE(perm(empty).scope_allowed) << empty;
    }

    // Dereferences scope_allowed, so it may be called with ids that carry paths and not with ones
    // such as "scope", where the member is unset.
    auto paths = [&](const std::string& id) {
        Strings out;
        for (const auto& entry : *perm(id).scope_allowed) out.push_back(entry.at("path").get<std::string>());
        return out;
    };
    EXPECT_EQ(paths("scope-app-index"), (Strings{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));
    EXPECT_EQ(paths("scope-appconfig-index"), (Strings{"$APPCONFIG"}));
    EXPECT_EQ(paths("scope-applocaldata"), (Strings{"$APPLOCALDATA", "$APPLOCALDATA/*"}));
    EXPECT_EQ(paths("scope-home-recursive"), (Strings{"$HOME", "$HOME/**"}));
    const Strings app = paths("scope-app");
    ASSERT_EQ(app.size(), 10u);
    EXPECT_EQ(app.front(), "$APPCONFIG");
    EXPECT_EQ(app[1], "$APPCONFIG/*");
    EXPECT_EQ(app.back(), "$APPLOG/*");
    for (const auto& [id, p] : fs.permissions) {
        if (!p.scope_allowed) continue;
        // The suffix has 6 characters. The length is tested first because size() - 6 would wrap
        // around for a shorter id.
        const bool is_index = id.size() > 6 && id.compare(id.size() - 6, 6, "-index") == 0;
        for (const auto& entry : *p.scope_allowed) {
            EXPECT_EQ(entry.size(), 1u) << id;
            if (is_index) {
                EXPECT_EQ(entry.at("path").get<std::string>().find('/'), std::string::npos) << id;
            }
        }
    }

    EXPECT_EQ(fs.sets.at("allow-download-read-recursive").members, (Strings{"read-all", "scope-download-recursive"}));
    EXPECT_EQ(fs.sets.at("deny-default").members, (Strings{"deny-webview-data-linux", "deny-webview-data-windows"}));
    const Strings sets = keys_of(fs.sets);
    EXPECT_EQ(sets.front(), "allow-app-meta");
    // In byte order a dash comes before the letters, so allow-app-... precedes allow-appcache-....
    // An order that ignored dashes would compare w with c and swap the two.
    EXPECT_LT(std::find(sets.begin(), sets.end(), "allow-app-write-recursive"),
              std::find(sets.begin(), sets.end(), "allow-appcache-meta"));
    const Strings ids = keys_of(fs.permissions);
    auto at = [&](const char* id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    EXPECT_EQ(at("scope") + 1, at("scope-app"));
    EXPECT_LT(at("read-all"), at("read-app-specific-dirs-recursive"));
}

// Resolves one grant of the given references for local pages and window "*".
CommandPermissionTable resolve(const Strings& references, const ManifestMap& from = manifests()) {
    // is_local is not set, so this helper relies on a Grant being local by default; the test for
    // remote addresses has to clear it.
    Grant grant;
    grant.windows = {"*"};
    grant.permissions = references;
    const Grant grants[] = {grant};
    auto t = resolve_grants(from, grants);
    // A failed resolution is reported here and yields an empty table, so the caller goes on.
    // References that are meant to fail therefore bypass this helper and call resolve_grants
    // themselves.
    EXPECT_TRUE(t.is_ok()) << t.message();
    return t.is_ok() ? t.value() : CommandPermissionTable{};
}

TEST(Resolution, SingleDefaultSets) {
    // A reference can unfold through nested sets: fs:default has three members, one of them the
    // set deny-default, and ends in nine commands. fs:deny-default alone yields no allowed and no
    // denied command, despite its name.
    const std::vector<std::pair<std::string, Strings>> cases = {
        {"fs:default", {"plugin:fs|exists", "plugin:fs|mkdir", "plugin:fs|read_dir", "plugin:fs|read_file",
                        "plugin:fs|read_text_file", "plugin:fs|read_text_file_lines",
                        "plugin:fs|read_text_file_lines_next", "plugin:fs|scope-app-index",
                        "plugin:fs|scope-app-recursive"}},
        {"fs:deny-default", {}},
        {"dialog:default", {"plugin:dialog|ask", "plugin:dialog|confirm", "plugin:dialog|message",
                            "plugin:dialog|open", "plugin:dialog|save"}},
        {"log:default", {"plugin:log|log"}},
        {"shell:default", {"plugin:shell|open"}},
        {"core:resources:default", {"plugin:resources|close"}},
    };
    for (const auto& [reference, keys] : cases) {
        SCOPED_TRACE(reference);
        const CommandPermissionTable t = resolve({reference});
        EXPECT_EQ(keys_of(t.allowed_commands), keys);
        EXPECT_TRUE(t.denied_commands.empty());
        EXPECT_TRUE(t.command_scopes.empty());
    }
    EXPECT_EQ(resolve({"fs:deny-default"}).global_scopes, (std::map<std::string, ResolvedScope>{{"fs", {}}}));

    const CommandPermissionTable app = resolve({"core:app:default"});
    EXPECT_EQ(app.allowed_commands.size(), 7u);
    for (const char* left_out : {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
                                 "remove_data_store", "set_app_theme", "set_dock_visibility"})
        EXPECT_EQ(app.allowed_commands.count(std::string("plugin:app|") + left_out), 0u) << left_out;

    const CommandPermissionTable window = resolve({"core:window:default"});
    EXPECT_EQ(window.allowed_commands.size(), 26u);
    EXPECT_EQ(window.allowed_commands.count("plugin:window|start_dragging"), 0u);
    EXPECT_EQ(window.allowed_commands.count("plugin:window|internal_toggle_maximize"), 1u);
}

Permission permission(std::string id, Strings allowed, Strings denied = {},
                      std::optional<std::vector<core::Json>> scope_allowed = {},
                      std::optional<std::vector<core::Json>> scope_denied = {}) {
    Permission p;
    p.identifier = std::move(id);
    p.commands_allowed = std::move(allowed);
    p.commands_denied = std::move(denied);
    p.scope_allowed = std::move(scope_allowed);
    p.scope_denied = std::move(scope_denied);
    return p;
}

TEST(Resolution, DeniesScopesAndBrokenReferences) {
    // A small module covers four kinds of permission: a plain allow, a plain deny, a command with
    // paths, and paths without a command. The sets loop and twice stay out of the default set, so
    // they do not influence the first table.
    ManifestMap m;
    PermissionManifest demo;
    demo.permissions["allow-a"] = permission("allow-a", {"a"});
    demo.permissions["deny-b"] = permission("deny-b", {}, {"b"});
    demo.permissions["scoped-a"] =
        permission("scoped-a", {"a2"}, {}, std::vector<core::Json>{core::Json{{"path", "$HOME"}}});
    demo.permissions["global"] =
        permission("global", {}, {}, std::nullopt, std::vector<core::Json>{core::Json{{"path", "$HOME/.ssh"}}});
    // This set contains itself. Resolving it must end in an error and not in endless recursion,
    // which the loop at the end of the test checks.
    demo.sets["loop"] = PermissionSet{"loop", "", {"allow-a", "loop"}};
    demo.sets["twice"] = PermissionSet{"twice", "", {"allow-a", "allow-a"}};
    demo.default_set = PermissionSet{"default", "", {"allow-a", "deny-b", "scoped-a", "global"}};
    m["core:demo"] = demo;

    const CommandPermissionTable t = resolve({"core:demo:default"}, m);
    EXPECT_EQ(keys_of(t.allowed_commands), (Strings{"plugin:demo|a", "plugin:demo|a2"}));
    EXPECT_EQ(keys_of(t.denied_commands), (Strings{"plugin:demo|b"}));
    ASSERT_EQ(t.command_scopes.size(), 1u);
    // Paths of a permission that names commands are stored under an id, and the command's entry
    // carries that id. Paths of a permission without commands go to the module's global scope
    // instead, as the next line checks.
    EXPECT_EQ(t.allowed_commands.at("plugin:demo|a2").front().scope_id, t.command_scopes.begin()->first);
    EXPECT_EQ(t.global_scopes.at("demo").denied, (std::vector<core::Json>{core::Json{{"path", "$HOME/.ssh"}}}));
    // A permission reached twice in one grant adds one entry.
    EXPECT_EQ(resolve({"core:demo:twice"}, m).allowed_commands.at("plugin:demo|a").size(), 1u);
    // A denied key is refused even though nothing allows it anyway.
    EXPECT_EQ(check_access(t, "plugin:demo|b", "main", "main", CallOrigin{true, ""}).outcome,
              AccessDecision::Outcome::Refused);

    // In order: an unknown module, an unknown permission of a known module, the self-containing
    // set, a reference without a colon, and an empty name after the colon. The last is not read as
    // the default set, although the module has one.
    for (const char* broken : {"nodemo:default", "core:demo:allow-z", "core:demo:loop", "nocolon", "core:demo:"}) {
        Grant grant;
        grant.windows = {"*"};
        grant.permissions = {broken};
        const Grant grants[] = {grant};
        EXPECT_FALSE(resolve_grants(m, grants).is_ok()) << broken;
    }
}

TEST(AccessCheck, TheProgramsGrant) {
    enum Expect { Allowed, Refused, NotChecked };
    // The rows fix the borders of the check. A plugin: name with a missing module or command is
    // refused, not passed over. A remote page is refused a command that a local one may call.
    // Window labels do not matter, even empty ones. The prefix is case-sensitive, so Plugin: falls
    // outside the check.
    const struct {
        const char* name;
        bool is_local;
        const char* window;
        Expect expect;
    } cases[] = {
        {"plugin:window|start_dragging", true, "main", Allowed},
        {"plugin:window|internal_toggle_maximize", true, "main", Allowed},
        {"plugin:window|close", true, "main", Refused},
        {"plugin:log|log", true, "main", Refused},
        {"plugin:fs|read_file", true, "main", Allowed},
        {"plugin:fs|write_text_file", true, "main", Refused},
        {"plugin:fs|scope-app-index", true, "main", Allowed},
        {"plugin:shell|open", true, "main", Allowed},
        {"plugin:shell|execute", true, "main", Refused},
        {"plugin:event|listen", true, "main", Allowed},
        {"plugin:nomodule|x", true, "main", Refused},
        {"plugin:window|", true, "main", Refused},
        {"plugin:", true, "main", Refused},
        {"plugin:event|listen", false, "main", Refused},
        {"plugin:dialog|open", false, "main", Refused},
        {"plugin:dialog|open", true, "other", Allowed},
        {"plugin:dialog|open", true, "", Allowed},
        {"ssh_connect", false, "main", NotChecked},
        {"read_data_from_file", false, "x", NotChecked},
        {"Plugin:window|close", true, "main", NotChecked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.is_local ? " local " : " remote ") + c.window);
        const AccessDecision d = check_access(table(), c.name, c.window, c.window,
                                              CallOrigin{c.is_local, c.is_local ? "" : "https://evil.example/"});
        switch (c.expect) {
            case Allowed:
                EXPECT_EQ(d.outcome, AccessDecision::Outcome::Allowed);
                // One match, because each key of the program's table holds exactly one entry.
                EXPECT_EQ(d.matches.size(), 1u);
                break;
            case Refused:
                EXPECT_EQ(d.outcome, AccessDecision::Outcome::Refused);
                EXPECT_EQ(d.refusal, std::string("Command ") + c.name + " not allowed by ACL");
                break;
            case NotChecked:
                EXPECT_EQ(d.outcome, AccessDecision::Outcome::NotChecked);
                break;
        }
    }
}

TEST(AccessCheck, GateOverTheCompiledState) {
    auto state = perms::build_permission_state();
    ASSERT_TRUE(state.is_ok()) << state.message();
    EXPECT_EQ(state.value()->manifests, manifests());
    const ModuleGate gate = perms::make_gate(state.value());
    state = core::make_error("dropped");  // the gate keeps what it needs alive

    // The window label is copied because it fills two fields; the name is used once and can be
    // moved.
    auto call = [](std::string name, std::string window) {
        platform::CallRecord record;
        record.name = std::move(name);
        record.window_label = window;
        record.webview_label = window;
        return record;
    };
    // The second argument tells whether the page is local. An empty result lets the call through,
    // and a string is the refusal text.
    EXPECT_EQ(gate(call("plugin:window|start_dragging", "main"), true), std::nullopt);
    EXPECT_EQ(gate(call("plugin:window|close", "main"), true), "Command plugin:window|close not allowed by ACL");
    EXPECT_EQ(gate(call("plugin:window|start_dragging", "main"), false),
              "Command plugin:window|start_dragging not allowed by ACL");
    // A command outside the check also gives an empty result, so the gate does not distinguish it
    // from an allowed one.
    EXPECT_EQ(gate(call("ssh_connect", "main"), false), std::nullopt);

    // What start-up installs behaves the same.
    const ModuleGate installed = perms::compiled_gate();
    EXPECT_EQ(installed(call("plugin:shell|open", "main"), true), std::nullopt);
    EXPECT_EQ(installed(call("plugin:shell|execute", "main"), true), "Command plugin:shell|execute not allowed by ACL");
}

TEST(AccessCheck, RemoteEntriesMatchOnlyTheirAddresses) {
    ManifestMap m;
    m["shell"] = manifests().at("shell");
    Grant grant;
    // Clearing is_local leaves the address pattern as the one way to match, so even a local page
    // with a fitting label is refused below. The grant names webviews and no windows, so the
    // webview label is what varies in the calls.
    grant.is_local = false;
    grant.remote_urls = {"https://*.example.com/*"};
    grant.webviews = {"view-?"};
    grant.permissions = {"shell:default"};
    const Grant grants[] = {grant};
    const CommandPermissionTable t = resolve_grants(m, grants).value();
    auto outcome = [&](CallOrigin origin, const char* webview) {
        return check_access(t, "plugin:shell|open", "main", webview, origin).outcome;
    };
    using O = AccessDecision::Outcome;
    EXPECT_EQ(outcome({false, "https://docs.example.com/a"}, "view-1"), O::Allowed);
    // The question mark stands for exactly one character: view-1 fits view-? and view-12 does not.
    EXPECT_EQ(outcome({false, "https://docs.example.com/a"}, "view-12"), O::Refused);
    EXPECT_EQ(outcome({false, "https://example.org/a"}, "view-1"), O::Refused);
    EXPECT_EQ(outcome({true, ""}, "view-1"), O::Refused);
}

TEST(GlobPattern, Labels) {
    // In "a*b*c" the stars take "xx" and "yy" of "axxbyyc". "*a" matches "banana" only if the star
    // may grow past the first a. A star can be empty, as in "a**b" against "ab", while ? needs a
    // character. A backslash is an ordinary character and does not escape the star after it.
    const struct {
        const char* pattern;
        const char* subject;
        bool matches;
    } cases[] = {
        {"*", "", true},           {"*", "main", true},        {"*", "other", true},   {"main", "main", true},
        {"main", "mainx", false},  {"ma?n", "main", true},     {"ma?n", "man", false}, {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false}, {"*a", "banana", true},    {"?*", "", false},      {"a**b", "ab", true},
        {"a*", "*", false},        {"\\*", "*", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GlobPattern(c.pattern).matches(c.subject), c.matches) << c.pattern << " ~ " << c.subject;
}

}  // namespace
