// The argument contract of every command, probed through the readers alone
// (no command body runs here), plus the readers' edge cases.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "apps/desktop/src/dispatch/arg_reader.hpp"
#include "apps/desktop/src/dispatch/command_table.hpp"

namespace {

using app::dispatch::ArgReader;
using core::Json;

// A Kind says which reader an argument goes through, and the tests derive their input from it:
// valid_value gives something that reader accepts, wrong_value something it refuses. One contract
// row therefore drives the acceptance, order, type and missing-key checks of its command. OptText
// may be absent or null, while Any must be present but may be null.
enum class Kind { Text, OptText, U16, Any, Array };

struct Arg {
    const char* key;
    Kind kind;
};

// The order of args is part of the contract, because the order test spoils a key together with all
// later ones and expects the first spoiled one in the error. An empty list means the command takes
// no arguments.
struct Contract {
    const char* command;
    std::vector<Arg> args;  // JSON arguments in reading order
};

// The contract the page relies on, written out independently of the table.
const std::vector<Contract>& contracts() {
    using K = Kind;
    // Built on the first call and kept for the rest of the program, so the references that the
    // tests take to its rows and arguments stay valid.
    static const std::vector<Contract> all = {
        {"ssh_connect", {{"sessionId", K::Text}, {"config", K::Any}}},
        {"ssh_execute_command", {{"sessionId", K::Text}, {"command", K::Text}, {"stdin", K::OptText}}},
        {"ssh_open_shell", {{"sessionId", K::Text}, {"cols", K::U16}, {"rows", K::U16}}},
        {"ssh_write", {{"sessionId", K::Text}, {"data", K::Text}}},
        {"ssh_resize", {{"sessionId", K::Text}, {"cols", K::U16}, {"rows", K::U16}}},
        {"ssh_close_shell", {{"sessionId", K::Text}}},
        {"ssh_disconnect_all", {}},
        {"check_ssh_installation", {}},
        {"check_ssh_keys", {}},
        {"generate_ssh_key", {{"keyType", K::Text}, {"email", K::OptText}}},
        {"export_data_to_file", {{"path", K::Text}, {"data", K::Text}}},
        {"read_data_from_file", {{"path", K::Text}}},
        {"open_external_link", {{"url", K::Text}}},
        {"sftp_connect", {{"sessionId", K::Text}, {"config", K::Any}}},
        {"sftp_list", {{"sessionId", K::Text}, {"path", K::Text}}},
        {"sftp_create_directory", {{"sessionId", K::Text}, {"path", K::Text}}},
        {"sftp_rename", {{"sessionId", K::Text}, {"oldPath", K::Text}, {"newPath", K::Text}}},
        {"sftp_delete_file", {{"sessionId", K::Text}, {"path", K::Text}}},
        {"sftp_delete_directory", {{"sessionId", K::Text}, {"path", K::Text}}},
        {"sftp_upload", {{"sessionId", K::Text}, {"localPath", K::Text}, {"remotePath", K::Text}}},
        {"sftp_download", {{"sessionId", K::Text}, {"remotePath", K::Text}, {"localPath", K::Text}}},
        {"ai_chat_request",
         {{"provider", K::Text}, {"key", K::Text}, {"model", K::Text}, {"messages", K::Array}, {"baseUrl", K::OptText}}},
        {"ai_test_chat", {{"provider", K::Text}, {"key", K::Text}, {"model", K::Text}, {"baseUrl", K::OptText}}},
        {"ai_list_models", {{"provider", K::Text}, {"key", K::Text}, {"baseUrl", K::OptText}}},
        {"ai_store_key", {{"credentialId", K::Text}, {"key", K::Text}}},
        {"ai_read_key", {{"credentialId", K::Text}}},
        {"ai_delete_key", {{"credentialId", K::Text}}},
        {"node_release_index", {}},
    };
    return all;
}

// OptText gets a string here and not null, so the all-valid call covers an optional argument that
// is present. The order test tries the absent and null forms separately.
Json valid_value(Kind kind) {
    switch (kind) {
        case Kind::Text:
        case Kind::OptText: return "v";
        case Kind::U16: return 80;
        case Kind::Any: return Json::object();
        case Kind::Array: return Json::array();
    }
    return nullptr;
}

// A value the kind refuses; `Any` refuses nothing, so it is left out instead.
std::optional<Json> wrong_value(Kind kind) {
    switch (kind) {
        case Kind::Text:
        case Kind::OptText: return Json(5);
        // Digits inside a string are still a string: "80" must be refused, not converted to the
        // number 80.
        case Kind::U16: return Json("80");
        // An object is the closest wrong shape for a list, so this also shows that the array
        // reader doesn't take just any container.
        case Kind::Array: return Json::object();
        case Kind::Any: return std::nullopt;
    }
    return std::nullopt;
}

// Runs only the entry's check and turns the outcome into text: an empty string means every
// argument was accepted, anything else is the error. An unknown command gives "<no entry>", which
// is neither empty nor an argument error, so a missing table row fails the comparison instead of
// passing as accepted.
std::string check_error(std::string_view command, const Json& args) {
    const auto* entry = app::dispatch::find_command(command);
    if (!entry) return "<no entry>";
    auto checked = entry->check(ArgReader(command, args));
    return checked.is_ok() ? "" : checked.message();
}

// Builds the part that argument errors have in common. For key cols and command ssh_resize it
// gives "invalid args `cols` for command `ssh_resize`: ", and the reason follows directly after
// the space.
std::string prefix_for(const std::string& key, const std::string& command) {
    return "invalid args `" + key + "` for command `" + command + "`: ";
}

TEST(CommandTable, HoldsExactlyTheContractedNames) {
    std::set<std::string> expected, actual;
    for (const auto& c : contracts()) expected.insert(c.command);
    for (const auto& entry : app::dispatch::command_table()) {
        // A set drops repeats silently, so the result of insert is checked here; otherwise a name
        // listed twice in the table would still pass the comparison below.
        EXPECT_TRUE(actual.insert(std::string(entry.name)).second) << "duplicate " << entry.name;
        // The bounds are the shortest and longest contracted names: ssh_write has 9 bytes and
        // check_ssh_installation has 22. No command has 17 or 20 bytes, which
        // NamesMatchOnlyByteForByte uses for its made-up names. A new command outside these
        // lengths needs these four lines changed too.
        EXPECT_GE(entry.name.size(), 9u);
        EXPECT_LE(entry.name.size(), 22u);
        EXPECT_NE(entry.name.size(), 17u);
        EXPECT_NE(entry.name.size(), 20u);
    }
    // Set equality works both ways: it fails on a contracted command that the table lacks and on a
    // table entry that has no contract.
    EXPECT_EQ(actual, expected);
}

// For every command: all valid passes; each key in turn made unreadable (and
// every later key too) is the one reported, which pins reading order and type;
// a required key left out gives the exact missing-key text.
TEST(CommandTable, ReadsEachCommandsArgumentsInOrderWithTheirTypes) {
    for (const auto& contract : contracts()) {
        SCOPED_TRACE(contract.command);
        const std::string cmd = contract.command;
        Json all_valid = Json::object();
        for (const auto& arg : contract.args) all_valid[arg.key] = valid_value(arg.kind);
        EXPECT_EQ(check_error(cmd, all_valid), "");

        // For ssh_resize with i = 1, sessionId stays valid while cols and rows both become "80".
        // The error must name cols; a check that read rows first would name rows and fail here.
        // Commands without arguments skip this loop.
        for (std::size_t i = 0; i < contract.args.size(); ++i) {
            const Arg& arg = contract.args[i];
            SCOPED_TRACE(arg.key);
            // Starts again from the valid set each round, so the keys before i are readable and
            // can't be the ones reported.
            Json args = all_valid;
            for (std::size_t later = i; later < contract.args.size(); ++later) {
                auto wrong = wrong_value(contract.args[later].kind);
                // Any has no wrong value, so its key is removed instead. For ssh_connect with i =
                // 1 this leaves out config, and the missing key is what gets reported.
                if (wrong)
                    args[contract.args[later].key] = *wrong;
                else
                    args.erase(contract.args[later].key);
            }
            // Searching backwards from position 0 can match only at the very start, so a result of
            // 0 means the error begins with the prefix. The rest is not compared, since it depends
            // on the kind and on whether the key was wrong or left out.
            EXPECT_EQ(check_error(cmd, args).rfind(prefix_for(arg.key, cmd), 0), 0u) << check_error(cmd, args);

            Json without = all_valid;
            without.erase(arg.key);
            // An optional argument has two accepted empty forms, key absent and key present with
            // null, and both are tried in turn on the same object.
            if (arg.kind == Kind::OptText) {
                EXPECT_EQ(check_error(cmd, without), "");
                without[arg.key] = nullptr;
                EXPECT_EQ(check_error(cmd, without), "");
            } else {
                EXPECT_EQ(check_error(cmd, without),
                          prefix_for(arg.key, cmd) + "command " + cmd + " missing required key " + arg.key);
            }
        }
    }
}

TEST(CommandTable, CommandsWithoutArgumentsIgnoreWhateverIsSent) {
    for (const char* cmd : {"check_ssh_installation", "check_ssh_keys", "ssh_disconnect_all"}) {
        SCOPED_TRACE(cmd);
        const auto* entry = app::dispatch::find_command(cmd);
        // A fatal check, because the next line dereferences the entry.
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(entry->reads_arguments);
        // The inputs would upset a command that read them: an object with a number as sessionId,
        // an array, and a bare null. All must pass as easily as the empty object.
        for (const Json& args : {Json::object(), Json{{"sessionId", 5}, {"x", nullptr}}, Json::array({1}), Json()})
            EXPECT_EQ(check_error(cmd, args), "");
    }
}

TEST(CommandTable, NamesMatchOnlyByteForByte) {
    // The explicit length of 10 keeps the trailing NUL. Built from the literal alone, the string
    // would stop at the NUL and become the valid name ssh_write.
    const std::string with_nul("ssh_write\0", 10);
    // Near misses in case, spacing, punctuation and length. The 19-byte one has the same length as
    // real commands such as export_data_to_file, so only comparing the bytes can refuse it, while
    // the 17- and 20-byte ones have lengths that no command uses.
    for (std::string name : {"sftp_read_file", "sftp_write_file", "SSH_CONNECT", "ssh_connect ", " ssh_connect",
                             "ssh-connect", "Ssh_connect", "ssh_connec", "", "plugin:event|listen",
                             "ssh_connect_12345" /* 17 bytes */, "ssh_connect_1234567" /* 19 */,
                             "ssh_connect_12345678" /* 20 */}) {
        EXPECT_EQ(app::dispatch::find_command(name), nullptr) << '"' << name << '"';
    }
    EXPECT_EQ(app::dispatch::find_command(with_nul), nullptr);
    for (const auto& contract : contracts()) {
        const auto* entry = app::dispatch::find_command(contract.command);
        ASSERT_NE(entry, nullptr) << contract.command;
        // A non-null result isn't enough: the entry found must carry the name asked for, or a
        // lookup that lands on a neighbour would go unnoticed.
        EXPECT_EQ(entry->name, contract.command);
    }
}

struct ReaderCase {
    const char* name;
    Json value;  // discarded = key absent
    const char* expected;  // "" = accepted
};

TEST(ArgReader, SixteenBitWholeNumbers) {
    // A discarded value marks a missing key. Null can't do that job, because a key holding null is
    // a case of its own with a different error.
    const Json absent(Json::value_t::discarded);
    // Whole numbers outside 0 to 65535 are an "invalid value", while everything of another type is
    // an "invalid type". A float is refused even when it is whole, as 80.0 shows. The largest
    // 64-bit unsigned number must be printed in full, which fails if it passes through a signed
    // type on the way.
    const std::vector<ReaderCase> cases = {
        {"zero", 0, ""},
        {"largest", 65535, ""},
        {"one too large", 65536, "invalid value: integer `65536`, expected u16"},
        {"far too large", 70000, "invalid value: integer `70000`, expected u16"},
        {"negative", -1, "invalid value: integer `-1`, expected u16"},
        {"fraction", 80.5, "invalid type: floating point `80.5`, expected u16"},
        {"whole float", 80.0, "invalid type: floating point `80.0`, expected u16"},
        {"huge unsigned", 18446744073709551615ull, "invalid value: integer `18446744073709551615`, expected u16"},
        {"string", "80", "invalid type: string \"80\", expected u16"},
        {"boolean", true, "invalid type: boolean `true`, expected u16"},
        {"null", nullptr, "invalid type: null, expected u16"},
        {"array", Json::array({80}), "invalid type: sequence, expected u16"},
        {"object", Json::object(), "invalid type: map, expected u16"},
        {"absent", absent, "command ssh_resize missing required key cols"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json args = Json::object();
        if (!c.value.is_discarded()) args["cols"] = c.value;
        auto read = ArgReader("ssh_resize", args).u16("cols");
        if (*c.expected == '\0') {
            ASSERT_TRUE(read.is_ok()) << read.message();
            // Json compares numbers by value, so the unsigned result equals the signed literal in
            // the table.
            EXPECT_EQ(Json(read.value()), c.value);
        } else {
            ASSERT_FALSE(read.is_ok());
            EXPECT_EQ(read.message(), std::string("invalid args `cols` for command `ssh_resize`: ") + c.expected);
        }
    }
}

TEST(ArgReader, TextOptionalAnyAndArray) {
    // The quote inside s checks two things: the text reader returns it unchanged, and an error
    // that shows the value escapes it.
    const Json args = {{"s", "x\"y"}, {"n", nullptr}, {"i", 7}, {"a", Json::array()}, {"o", {{"k", 1}}}};
    const ArgReader r("cmd_name", args);
    EXPECT_EQ(r.text("s").value(), "x\"y");
    EXPECT_EQ(r.text("n").message(), "invalid args `n` for command `cmd_name`: invalid type: null, expected a string");
    EXPECT_EQ(r.text("o").message(), "invalid args `o` for command `cmd_name`: invalid type: map, expected a string");
    EXPECT_EQ(r.text("i").message(), "invalid args `i` for command `cmd_name`: invalid type: integer `7`, expected a string");

    EXPECT_EQ(r.optional_text("s").value(), std::optional<std::string>("x\"y"));
    // Null and absent both read as no value, but a value of the wrong type, like the array below,
    // is still an error and not treated as absent.
    EXPECT_EQ(r.optional_text("n").value(), std::nullopt);
    EXPECT_EQ(r.optional_text("absent").value(), std::nullopt);
    EXPECT_FALSE(r.optional_text("a").is_ok());

    // The any reader checks presence alone: null is handed over as it is, and only a missing key
    // fails.
    EXPECT_TRUE(r.any("n").value().is_null());
    EXPECT_EQ(r.any("o").value(), args["o"]);
    EXPECT_EQ(r.any("absent").message(),
              "invalid args `absent` for command `cmd_name`: command cmd_name missing required key absent");

    EXPECT_EQ(r.array("a").value(), Json::array());
    EXPECT_EQ(r.array("o").message(),
              "invalid args `o` for command `cmd_name`: invalid type: map, expected a sequence");
    EXPECT_EQ(r.array("s").message(),
              "invalid args `s` for command `cmd_name`: invalid type: string \"x\\\"y\", expected a sequence");
}

TEST(ArgReader, ArgumentsThatAreNotAnObjectHaveNoKeys) {
    // An array or a string that contains the text sessionId still has no such key, so a required
    // read reports it missing and an optional read gives no value.
    for (const Json& args : {Json(), Json::array({"sessionId"}), Json("sessionId"), Json(1)}) {
        EXPECT_EQ(ArgReader("ssh_write", args).text("sessionId").message(),
                  "invalid args `sessionId` for command `ssh_write`: command ssh_write missing required key sessionId");
        EXPECT_EQ(ArgReader("generate_ssh_key", args).optional_text("email").value(), std::nullopt);
    }
}

// A NUL in a path or a command line is refused before the body runs: the
// file system would act on the text before it, a server would drop the whole
// connection over it.
TEST(CommandTable, RefusesANulInEveryPathAndCommand) {
    struct Case {
        const char* command;
        const char* key;
        Json args;
    };
    // The length of 3 keeps the NUL and the b behind it; without it the string would end after the
    // a and be an ordinary path.
    const std::string nul("a\0b", 3);
    // Commands with two paths get one row for each, and the other path is valid there, so the
    // reported key shows that this very argument is checked.
    const Case cases[] = {
        {"ssh_execute_command", "command", {{"sessionId", "s"}, {"command", "echo " + nul}}},
        {"export_data_to_file", "path", {{"path", "/tmp/" + nul}, {"data", "x"}}},
        {"read_data_from_file", "path", {{"path", "/etc/passwd" + nul}}},
        {"sftp_list", "path", {{"sessionId", "s"}, {"path", nul}}},
        {"sftp_create_directory", "path", {{"sessionId", "s"}, {"path", nul}}},
        {"sftp_rename", "oldPath", {{"sessionId", "s"}, {"oldPath", nul}, {"newPath", "b"}}},
        {"sftp_rename", "newPath", {{"sessionId", "s"}, {"oldPath", "a"}, {"newPath", nul}}},
        {"sftp_delete_file", "path", {{"sessionId", "s"}, {"path", nul}}},
        {"sftp_delete_directory", "path", {{"sessionId", "s"}, {"path", nul}}},
        {"sftp_upload", "localPath", {{"sessionId", "s"}, {"localPath", nul}, {"remotePath", "b"}}},
        {"sftp_upload", "remotePath", {{"sessionId", "s"}, {"localPath", "a"}, {"remotePath", nul}}},
        {"sftp_download", "remotePath", {{"sessionId", "s"}, {"remotePath", nul}, {"localPath", "b"}}},
        {"sftp_download", "localPath", {{"sessionId", "s"}, {"remotePath", "a"}, {"localPath", nul}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.key);
        const std::string error = check_error(c.command, c.args);
        ASSERT_EQ(error.rfind(prefix_for(c.key, c.command), 0), 0u) << error;
        EXPECT_NE(error.find("expected a string without NUL characters"), std::string::npos) << error;
        // Looks for the six visible characters of the escape, not for a NUL byte in the message.
        EXPECT_NE(error.find("\\u0000"), std::string::npos) << "the NUL is shown escaped: " << error;
    }
}

TEST(ArgReader, HostileStringsStayReadableInErrors) {
    // Invalid UTF-8 and a huge value: the error stays valid UTF-8 and short.
    std::string two_byte_run;
    for (int i = 0; i < 20; ++i) two_byte_run += "\xc3\xa9";
    // The values are read as u16 below because that reader refuses strings and quotes them in its
    // error. The first holds bytes that can't occur in valid UTF-8 at those places, followed by a
    // valid three-byte character; the last is 199 single bytes plus 20 two-byte characters, 239
    // bytes in all.
    const Json args = {{"bad", std::string("\xff\xfe\x80 \xe2\x80\xa8")},
                       {"huge", std::string(1 << 20, 'a')},
                       {"straddling", std::string(199, 'a') + two_byte_run}};
    const ArgReader r("ssh_resize", args);
    const std::string bad = r.u16("bad").message();
    // Converting text that is already valid UTF-8 changes nothing, so equality here proves the
    // message valid. The next check finds the replacement character that took the place of the bad
    // bytes.
    EXPECT_EQ(core::lossy_utf8(bad), bad);
    EXPECT_NE(bad.find("\xef\xbf\xbd"), std::string::npos) << bad;

    const std::string long_error = r.u16("huge").message();
    // The value is 1 MiB, yet the whole message, prefix included, must stay under 400 bytes. The
    // dots before the closing quote show the reader that text was cut.
    EXPECT_LT(long_error.size(), 400u);
    EXPECT_NE(long_error.find("...\""), std::string::npos);

    // The cut falls inside a two-byte character and moves before it.
    const std::string cut = r.u16("straddling").message();
    // Keeping 200 bytes would leave the first half of a two-byte character at the end. The message
    // must instead keep exactly the 199 letters before it, with no broken byte and no replacement
    // character.
    EXPECT_EQ(core::lossy_utf8(cut), cut);
    EXPECT_EQ(cut.find("\xef\xbf\xbd"), std::string::npos);
    EXPECT_NE(cut.find(std::string(199, 'a') + "...\""), std::string::npos) << cut;
}

}  // namespace
