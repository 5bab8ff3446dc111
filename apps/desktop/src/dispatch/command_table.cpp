/*
 * Turns each command body, an ordinary typed function, into a table row that can be called with
 * raw JSON arguments. A row lists its argument kinds as template parameters, and from that list
 * the templates generate two functions: one reads the arguments and calls the body, the other only
 * reads them. Both go through the same reading step, so a call that passes the check meets the
 * same argument rules when it runs. The table is built at compile time and never changes, so
 * lookups share no mutable state.
 */
#include "apps/desktop/src/dispatch/command_table.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

namespace app::dispatch {

namespace {

// An argument key as a template argument: Text<"sessionId">.
template <std::size_t N>
struct Key {
    // Public, with no private state, because a class type can only be a template argument if all
    // its members are public.
    char chars[N]{};
    // Implicit on purpose: it lets a row write a bare literal such as Text<"cols">, with N deduced
    // from it.
    constexpr Key(const char (&text)[N]) { std::copy_n(text, N, chars); }
    // N counts the literal's closing NUL, so "cols" has N = 5 and a view of 4 characters. A
    // template argument object has static storage, so views of it stay valid for the whole
    // process.
    constexpr std::string_view view() const { return {chars, N - 1}; }
};

// The kinds of argument a body takes. `read` takes the value from the JSON
// object (or from the environment for injected ones); `pass` hands the
// stored value to the body. With `env` null (checking only) injected
// arguments read as nothing.
struct State {
    using Stored = AppState*;
    static constexpr bool kJson = false;
    static core::Result<Stored> read(const ArgReader&, const TaskEnv* env) { return env ? env->state : nullptr; }
    static AppState& pass(Stored state) { return *state; }
};

// Stored as a pointer into the environment, not a copy, so the environment has to outlive the
// body's call.
struct App {
    using Stored = const commands::AppContextRef*;
    static constexpr bool kJson = false;
    static core::Result<Stored> read(const ArgReader&, const TaskEnv* env) { return env ? &env->app : nullptr; }
    static const commands::AppContextRef& pass(Stored app) { return *app; }
};

template <class T>
struct JsonArg {
    using Stored = T;
    // Marks the kinds that come from the page's JSON; entry() folds these flags into one per
    // command.
    static constexpr bool kJson = true;
    static const T& pass(const T& value) { return value; }
};

template <Key K>
struct Text : JsonArg<std::string> {
    static core::Result<std::string> read(const ArgReader& r, const TaskEnv*) { return r.text(K.view()); }
};

// Paths and command lines: a NUL would cut the text short below us.
template <Key K>
struct NulFree : JsonArg<std::string> {
    static core::Result<std::string> read(const ArgReader& r, const TaskEnv*) { return r.text_without_nul(K.view()); }
};

// An absent key or null is a successful read here, so the body sees an empty optional rather than
// the call being rejected.
template <Key K>
struct OptText : JsonArg<std::optional<std::string>> {
    static core::Result<std::optional<std::string>> read(const ArgReader& r, const TaskEnv*) {
        return r.optional_text(K.view());
    }
};

template <Key K>
struct U16 : JsonArg<std::uint16_t> {
    static core::Result<std::uint16_t> read(const ArgReader& r, const TaskEnv*) { return r.u16(K.view()); }
};

// A null value reaches the body as JSON null, so the body has to check the shape itself.
template <Key K>
struct Any : JsonArg<core::Json> {
    static core::Result<core::Json> read(const ArgReader& r, const TaskEnv*) { return r.any(K.view()); }
};

template <Key K>
struct Array : JsonArg<core::Json> {
    static core::Result<core::Json> read(const ArgReader& r, const TaskEnv*) { return r.array(K.view()); }
};

// The outer optional means "not read yet", which lets the tuple exist before any read. For OptText
// the type is therefore a nested optional: the outer one is filled even when the page sent no
// value.
template <class... Args>
using Values = std::tuple<std::optional<typename Args::Stored>...>;

// Reads the arguments in order and stops at the first that cannot be read.
template <class... Args>
std::optional<core::Error> read_all(Values<Args...>& values, const ArgReader& reader, const TaskEnv* env) {
    using List = std::tuple<Args...>;
    std::optional<core::Error> error;
    auto read_one = [&]<std::size_t I>() -> bool {
        auto value = std::tuple_element_t<I, List>::read(reader, env);
        if (!value.is_ok()) {
            error = value.error();
            return false;
        }
        std::get<I>(values).emplace(std::move(value).value());
        return true;
    };
    // The fold over && runs left to right and short-circuits. For ssh_resize without "cols", the
    // state and "sessionId" are read, "cols" fails and "rows" is never tried, so the page hears
    // about the first bad argument in row order. With no arguments the fold is just true.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        static_cast<void>((true && ... && read_one.template operator()<I>()));
    }(std::index_sequence_for<Args...>{});
    return error;
}

// Body is a template argument, so each command gets its own plain function with one common
// signature, which is what a row can point to.
template <auto Body, class... Args>
core::Result<core::Json> run(const ArgReader& reader, const TaskEnv& env) {
    Values<Args...> values;
    if (auto error = read_all<Args...>(values, reader, &env)) return *error;
    using List = std::tuple<Args...>;
    // Every optional is filled by now, since read_all returned no error. The values live in this
    // frame, so references handed to the body hold until it returns, but not beyond.
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return Body(std::tuple_element_t<I, List>::pass(*std::get<I>(values))...);
    }(std::index_sequence_for<Args...>{});
}

// Never calls pass, which matters because the injected pointers are null here and pass would
// dereference them.
template <class... Args>
core::Result<void> check(const ArgReader& reader) {
    Values<Args...> values;
    if (auto error = read_all<Args...>(values, reader, nullptr)) return *error;
    return {};
}

// The order of Args must match the body's parameters. A wrong type fails to compile, but two
// swapped keys of the same kind, such as "oldPath" and "newPath", would compile and exchange the
// values.
template <Key Name, auto Body, class... Args>
constexpr CommandEntry entry() {
    // The last value is true if at least one argument comes from JSON: false for
    // ssh_disconnect_all, which takes only the state, and for rows without arguments.
    return CommandEntry{Name.view(), &run<Body, Args...>, &check<Args...>, (false || ... || Args::kJson)};
}

// A command on one interactive shell, named by its `sessionId` (see `lane`).
template <Key Name, auto Body, class... Args>
constexpr CommandEntry shell_entry() {
    CommandEntry e = entry<Name, Body, Args...>();
    e.lane = "shell";
    // Has to equal the key in the row's Text argument; nothing here ties the two together at
    // compile time.
    e.lane_key = "sessionId";
    return e;
}

// A command that stores or drops sessions (see `lane`).
template <Key Name, auto Body, class... Args>
constexpr CommandEntry connection_entry() {
    CommandEntry e = entry<Name, Body, Args...>();
    // No lane key is set, as ssh_disconnect_all names no session.
    e.lane = "connections";
    return e;
}

namespace c = app::commands;

// One row per command: name, body, then its arguments in reading order.
constexpr CommandEntry kCommands[] = {
    // SSH sessions and shells
    connection_entry<"ssh_connect", c::ssh_connect, State, Text<"sessionId">, Any<"config">>(),
    entry<"ssh_execute_command", c::ssh_execute_command, State, Text<"sessionId">, NulFree<"command">,
          OptText<"stdin">>(),
    shell_entry<"ssh_open_shell", c::ssh_open_shell, App, State, Text<"sessionId">, U16<"cols">, U16<"rows">>(),
    shell_entry<"ssh_write", c::ssh_write, State, Text<"sessionId">, Text<"data">>(),
    shell_entry<"ssh_resize", c::ssh_resize, State, Text<"sessionId">, U16<"cols">, U16<"rows">>(),
    shell_entry<"ssh_close_shell", c::ssh_close_shell, State, Text<"sessionId">>(),
    connection_entry<"ssh_disconnect_all", c::ssh_disconnect_all, State>(),
    // SSH client, keys, data files, links
    entry<"check_ssh_installation", c::check_ssh_installation>(),
    entry<"check_ssh_keys", c::check_ssh_keys>(),
    entry<"generate_ssh_key", c::generate_ssh_key, Text<"keyType">, OptText<"email">>(),
    entry<"export_data_to_file", c::export_data_to_file, NulFree<"path">, Text<"data">>(),
    entry<"read_data_from_file", c::read_data_from_file, NulFree<"path">>(),
    entry<"open_external_link", c::open_external_link, Text<"url">>(),
    // Remote files
    connection_entry<"sftp_connect", c::sftp_connect, State, Text<"sessionId">, Any<"config">>(),
    entry<"sftp_list", c::sftp_list, State, Text<"sessionId">, NulFree<"path">>(),
    entry<"sftp_create_directory", c::sftp_create_directory, State, Text<"sessionId">, NulFree<"path">>(),
    entry<"sftp_rename", c::sftp_rename, State, Text<"sessionId">, NulFree<"oldPath">, NulFree<"newPath">>(),
    entry<"sftp_delete_file", c::sftp_delete_file, State, Text<"sessionId">, NulFree<"path">>(),
    entry<"sftp_delete_directory", c::sftp_delete_directory, State, Text<"sessionId">, NulFree<"path">>(),
    entry<"sftp_upload", c::sftp_upload, App, State, Text<"sessionId">, NulFree<"localPath">, NulFree<"remotePath">>(),
    entry<"sftp_download", c::sftp_download, App, State, Text<"sessionId">, NulFree<"remotePath">,
          NulFree<"localPath">>(),
    // AI providers and protected key storage
    entry<"ai_chat_request", c::ai_chat_request, Text<"provider">, Text<"key">, Text<"model">, Array<"messages">,
          OptText<"baseUrl">>(),
    entry<"ai_test_chat", c::ai_test_chat, Text<"provider">, Text<"key">, Text<"model">, OptText<"baseUrl">>(),
    entry<"ai_list_models", c::ai_list_models, Text<"provider">, Text<"key">, OptText<"baseUrl">>(),
    entry<"ai_store_key", c::ai_store_key, Text<"credentialId">, Text<"key">>(),
    entry<"ai_read_key", c::ai_read_key, Text<"credentialId">>(),
    entry<"ai_delete_key", c::ai_delete_key, Text<"credentialId">>(),
    // Public web resources
    entry<"node_release_index", c::node_release_index>(),
};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

// Exact, case-sensitive match; null for an unknown name. The result points into the constant
// table, so it never dangles.
const CommandEntry* find_command(std::string_view name) {
    // Names of another length never match, so most rows cost one comparison.
    for (const CommandEntry& entry : kCommands) {
        // The size test must come first: it keeps memcmp within both strings. "sftp_list" and
        // "ssh_write" both have 9 characters, so there the bytes decide.
        if (entry.name.size() == name.size() && std::memcmp(entry.name.data(), name.data(), name.size()) == 0)
            return &entry;
    }
    return nullptr;
}

}  // namespace app::dispatch
