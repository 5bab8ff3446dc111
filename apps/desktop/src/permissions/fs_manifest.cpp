// The file-system module: plain permissions (two allow- exceptions), eight
// group permissions, three empty ones, three scope permissions per base
// directory, and six sets per base directory plus "deny-default".

#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/src/permissions/manifest_builders.hpp"

namespace app::permissions {

namespace {

using Strings = std::vector<std::string>;

// Each of these 25 names yields one allow- and one deny- permission. The groups below spell the
// command names again by hand, so a name changed here must be changed there too.
const Strings kCommands = {
    "copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read",
    "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove",
    "rename", "seek", "size", "stat", "truncate", "unwatch", "watch", "write", "write_file", "write_text_file",
};

// Group permissions, each allowing its entries in this order.
const std::vector<std::pair<std::string, Strings>> kGroups = {
    {"read-all", {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
                  "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch", "unwatch"}},
    {"read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}},
    {"read-files", {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
                    "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"}},
    {"read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}},
    {"write-all", {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
                   "write_file", "write_text_file"}},
    {"write-files", {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
                     "write_text_file"}},
    // The scope identifiers stand among the commands like command names.
    {"create-app-specific-dirs", {"mkdir", "scope-app-index"}},
    {"read-app-specific-dirs-recursive", {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
                                          "read_text_file_lines_next", "exists", "scope-app-recursive"}},
};

// The base-directory variables; each one's directory name is the variable
// without "$", in lower case.
const Strings kVariables = {
    "$APPCACHE", "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPLOG", "$AUDIO", "$CACHE", "$CONFIG",
    "$DATA", "$DESKTOP", "$DOCUMENT", "$DOWNLOAD", "$EXE", "$FONT", "$HOME", "$LOCALDATA",
    "$LOG", "$PICTURE", "$PUBLIC", "$RESOURCE", "$RUNTIME", "$TEMP", "$TEMPLATE", "$VIDEO",
};

// "app" stands for these five together, in this order.
const Strings kAppVariables = {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"};

// Turns a variable into the directory part of the identifiers: "$APPLOCALDATA" becomes
// "applocaldata". The variable must not be empty, since substr(1) throws on an empty string.
std::string directory_name(const std::string& variable) {
    std::string name = variable.substr(1);
    // Plain ASCII arithmetic keeps the result independent of the process locale; characters
    // outside A to Z stay as they are.
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name;
}

Permission scope_permission(std::string identifier, const Strings& variables, const char* suffix) {
    Permission permission;
    permission.identifier = std::move(identifier);
    // The list is optional and starts out absent; it must be created before the loop may push into
    // it.
    permission.scope_allowed.emplace();
    for (const auto& variable : variables) {
        permission.scope_allowed->push_back(core::Json{{"path", variable}});
        // An empty suffix adds nothing more, so the index form keeps one entry per variable
        // instead of listing the same path twice.
        if (*suffix) permission.scope_allowed->push_back(core::Json{{"path", variable + suffix}});
    }
    return permission;
}

// "scope-d", "scope-d-index", "scope-d-recursive" and the six sets of d.
void add_directory(PermissionManifest& fs, const std::string& d, const Strings& variables) {
    add(fs, scope_permission("scope-" + d, variables, "/*"));
    add(fs, scope_permission("scope-" + d + "-index", variables, ""));
    add(fs, scope_permission("scope-" + d + "-recursive", variables, "/**"));
    // Each set pairs one command group with one scope, both by identifier, so the group names must
    // match kGroups. The meta set takes the index scope, while the plain read and write sets below
    // take "scope-" + d: "allow-home-meta" is "read-meta" with "scope-home-index".
    add(fs, make_set("allow-" + d + "-meta", {"read-meta", "scope-" + d + "-index"}));
    add(fs, make_set("allow-" + d + "-meta-recursive", {"read-meta", "scope-" + d + "-recursive"}));
    add(fs, make_set("allow-" + d + "-read", {"read-all", "scope-" + d}));
    add(fs, make_set("allow-" + d + "-read-recursive", {"read-all", "scope-" + d + "-recursive"}));
    add(fs, make_set("allow-" + d + "-write", {"write-all", "scope-" + d}));
    add(fs, make_set("allow-" + d + "-write-recursive", {"write-all", "scope-" + d + "-recursive"}));
}

}  // namespace

// Order matters where identifiers repeat, because add() replaces an entry of the same name: the
// special permissions have to come after the plain ones.
void add_fs_manifest(platform::acl::ManifestMap& manifests) {
    PermissionManifest fs;
    add_plain_permissions(fs, kCommands);
    // Replaces the plain permission of the same name, which allowed the first command alone.
    // Reading by lines takes two commands, so both are allowed together. The matching deny-
    // permission stays plain and denies only "read_text_file_lines".
    add(fs, allowing("allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}));
    // Also a replacement: whoever is granted "allow-write-file" gets open and write along with
    // write_file.
    add(fs, allowing("allow-write-file", {"write_file", "open", "write"}));

    for (const auto& [identifier, commands] : kGroups) add(fs, allowing(identifier, commands));

    for (const char* identifier : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"})
        add(fs, allowing(identifier, {}));  // allows nothing

    // One scope covers all five variables here, so "scope-app" has ten entries and
    // "scope-app-index" five. The two app-specific groups refer to the "scope-app-" names made by
    // this call.
    add_directory(fs, "app", kAppVariables);
    // The five app variables come up again here, each with identifiers of its own such as
    // "scope-appconfig". With "app" that makes 25 directories, hence 75 scope permissions and 150
    // sets.
    for (const auto& variable : kVariables) add_directory(fs, directory_name(variable), {variable});

    add(fs, make_set("deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"}));
    // This is what "fs:default" in the main grant stands for. It is kept in its own field, apart
    // from the named sets, and its members are two groups and the set added just above.
    fs.default_set = make_set("default", {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
    manifests["fs"] = std::move(fs);
}

}  // namespace app::permissions
