// Pure logic of the SSH core: reading connection settings, console previews,
// error lists, signal numbers and the terminal event payload.

#include <gtest/gtest.h>

#include "core/ssh/authenticate.hpp"
#include "core/ssh/connection_config.hpp"
#include "core/ssh/console.hpp"
#include "core/ssh/host_key.hpp"
#include "core/ssh/remote_command.hpp"
#include "core/ssh/shell_session.hpp"

namespace {

using core::Json;
using core::ssh::read_connection_config;

// A value that is not an object, an absent member and a member of the wrong type all end in the
// same "Missing" error. Host is checked before username: {} lacks both and reports the host.
TEST(ReadConnectionConfig, NonObjectsAndMissingMembersFail) {
    struct Case {
        const char* json;
        const char* error;
    };
    for (const Case& c : {Case{"null", "Missing host"}, Case{"\"host\"", "Missing host"},
                          Case{"[\"a\"]", "Missing host"}, Case{"{}", "Missing host"},
                          Case{"{\"host\": 5, \"username\": \"u\"}", "Missing host"},
                          Case{"{\"host\": \"h\"}", "Missing username"},
                          Case{"{\"host\": \"h\", \"username\": null}", "Missing username"}}) {
        SCOPED_TRACE(c.json);
        auto r = read_connection_config(Json::parse(c.json));
        ASSERT_FALSE(r.is_ok());
        EXPECT_EQ(r.message(), c.error);
    }
}

// Trimming works on whole characters, not bytes, since most of these blanks take two or three
// bytes in UTF-8. The members left out show the defaults: port 22, and no key or password.
TEST(ReadConnectionConfig, TrimsUnicodeWhiteSpaceAndDefaults) {
    // U+00A0, U+2003, U+3000, U+0085 and ASCII blanks around the values.
    auto r = read_connection_config(Json::parse(
        "{\"host\": \"\\u00a0 example.org\\u2003\\t\", \"username\": \"\\u3000root\\u0085\\n\"}"));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r->host, "example.org");
    EXPECT_EQ(r->username, "root");
    EXPECT_EQ(r->port, 22);
    EXPECT_FALSE(r->private_key.has_value());
    EXPECT_FALSE(r->password.has_value());
    // Non-white-space neighbours (U+200B zero width space is not White_Space) stay.
    EXPECT_EQ(core::ssh::trim_unicode_whitespace("\xE2\x80\x8Bx "), "\xE2\x80\x8Bx");
    // Text made of blanks alone shrinks to an empty string.
    EXPECT_EQ(core::ssh::trim_unicode_whitespace(" \xC2\xA0 "), "");
}

// An integer keeps its low 16 bits: 65536 becomes 0 and 65558 becomes 65558 - 65536 = 22. Anything
// else falls back to the default 22 without an error, including 2222.0 and 2e3, which are whole
// numbers but written as floating point. The 65536 case tells wrapping from the fallback, because
// 65558 would give 22 either way.
TEST(ReadConnectionConfig, PortTakesLow16BitsOfNonNegativeIntegersOnly) {
    struct Case {
        const char* port;
        int expected;
    };
    for (const Case& c : {Case{"2222", 2222}, Case{"0", 0}, Case{"65535", 65535}, Case{"65536", 0},
                          Case{"65558", 22}, Case{"2222.5", 22}, Case{"2222.0", 22}, Case{"2e3", 22},
                          Case{"\"2222\"", 22}, Case{"-1", 22}, Case{"true", 22}, Case{"null", 22}}) {
        SCOPED_TRACE(c.port);
        auto r = read_connection_config(
            Json::parse(std::string("{\"host\":\"h\",\"username\":\"u\",\"port\":") + c.port + "}"));
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(r->port, c.expected);
    }
}

// Absent and empty are different states here, so the optionals are checked before their contents.
// A blank key is trimmed to an empty one but stays present.
TEST(ReadConnectionConfig, KeyAndPasswordPresence) {
    auto r = read_connection_config(
        Json::parse("{\"host\":\"h\",\"username\":\"u\",\"privateKey\":\"   \",\"password\":\"\"}"));
    ASSERT_TRUE(r.is_ok());
    ASSERT_TRUE(r->private_key.has_value());
    EXPECT_EQ(*r->private_key, "");  // present and empty: the key road is taken
    ASSERT_TRUE(r->password.has_value());
    EXPECT_EQ(*r->password, "");

    auto padded = read_connection_config(
        Json::parse("{\"host\":\"h\",\"username\":\"u\",\"privateKey\":\" /k \",\"password\":\" p \"}"));
    EXPECT_EQ(*padded->private_key, "/k");
    EXPECT_EQ(*padded->password, " p ") << "passwords are never trimmed";

    // Null and a value of the wrong type both count as absent, and the config is still accepted,
    // unlike a wrong type for the host.
    auto absent = read_connection_config(
        Json::parse("{\"host\":\"h\",\"username\":\"u\",\"privateKey\":null,\"password\":7}"));
    EXPECT_FALSE(absent->private_key.has_value());
    EXPECT_FALSE(absent->password.has_value());
}

// The limit counts bytes, and the result may be shorter than it but never longer.
TEST(ConsolePreview, CutsOnCharacterBoundariesWithin200Bytes) {
    const std::string exact(200, 'a');
    EXPECT_EQ(core::ssh::utf8_prefix(exact, 200), exact);
    EXPECT_EQ(core::ssh::utf8_prefix(exact + "b", 200), exact);
    // A 3-byte character at bytes 199..201 straddles the mark: cut before it.
    const std::string straddle = std::string(199, 'a') + "\xE2\x82\xAC" + "tail";
    EXPECT_EQ(core::ssh::utf8_prefix(straddle, 200), std::string(199, 'a'));
    // 197 + 3 = 200, so the character ends exactly on the mark and is kept whole.
    const std::string fits = std::string(197, 'a') + "\xE2\x82\xAC" + "tail";
    EXPECT_EQ(core::ssh::utf8_prefix(fits, 200), std::string(197, 'a') + "\xE2\x82\xAC");
}

TEST(ConsoleLine, AHugeInputIsCutNotLoggedWhole) {
    std::vector<std::string> lines;
    // The sink writes into a local vector, so the old sink is put back before the first ASSERT,
    // which could leave the function early.
    auto old_sink = core::ssh::set_console_sink([&](std::string_view line) { lines.emplace_back(line); });
    const std::string path(10 * 1000 * 1000, 'p');
    core::ssh::console_line("[Commands] sftp_list: main-connection " + path);
    const std::string short_line = "[Commands] sftp_list: main-connection /srv";
    core::ssh::console_line(short_line);
    core::ssh::set_console_sink(old_sink);
    ASSERT_EQ(lines.size(), 2u);
    // The prefix is 38 bytes and the path 10,000,000, which gives the 10000038 in the suffix: the
    // size before the cut. The suffix comes on top of the limit, so a cut line is 20 bytes longer
    // than kMaxConsoleLineBytes.
    EXPECT_EQ(lines[0].size(), core::ssh::kMaxConsoleLineBytes + std::string("... (10000038 bytes)").size());
    EXPECT_EQ(lines[0].substr(0, 38), "[Commands] sftp_list: main-connection ");
    EXPECT_TRUE(lines[0].ends_with("... (10000038 bytes)")) << lines[0].substr(lines[0].size() - 40);
    // A line within the limit passes through unchanged, with no suffix.
    EXPECT_EQ(lines[1], short_line);
}

TEST(ErrorList, QuotesAndEscapesEachEntry) {
    EXPECT_EQ(core::ssh::format_error_list({}), "[]");
    EXPECT_EQ(core::ssh::format_error_list({"Agent: x", "Home dir not found"}),
              "[\"Agent: x\", \"Home dir not found\"]");
    EXPECT_EQ(core::ssh::format_error_list({"a\"b\\c\nd\te\x01"}), "[\"a\\\"b\\\\c\\nd\\te\\u{1}\"]");
}

// Names are accepted with or without the SIG prefix, and an unknown name gives 0, which is not a
// real signal number.
TEST(RemoteCommandResult, SignalNamesAndJsonShape) {
    EXPECT_EQ(core::ssh::signal_number("KILL"), 9);
    EXPECT_EQ(core::ssh::signal_number("TERM"), 15);
    EXPECT_EQ(core::ssh::signal_number("SIGHUP"), 1);
    EXPECT_EQ(core::ssh::signal_number("NOPE"), 0);
    // The initialiser follows member order, so reordering the struct's members would swap output
    // and stderr here without a compile error.
    core::ssh::RemoteCommandResult r{false, "o", "e", 3};
    EXPECT_EQ(r.to_json().dump(), R"({"success":false,"output":"o","stderr":"e","exitCode":3})");
}

// No bytes are carried over from one read to the next, so the payload depends on its own input
// alone. Both raw and output hold the decoded text.
TEST(TerminalData, EachReadIsDecodedOnItsOwn) {
    // "é" = C3 A9 split across two reads: each half becomes U+FFFD.
    const auto first = core::ssh::terminal_data_payload("terminal", "ab\xC3");
    // The literal is split because c and d are hex digits and would otherwise be read as part of
    // the \xA9 escape.
    const auto second = core::ssh::terminal_data_payload("terminal", "\xA9" "cd");
    EXPECT_EQ(first.dump(), "{\"sessionId\":\"terminal\",\"data\":{\"raw\":\"ab\xEF\xBF\xBD\","
                            "\"output\":\"ab\xEF\xBF\xBD\"}}");
    EXPECT_EQ(second["data"]["raw"], "\xEF\xBF\xBD" "cd");
    EXPECT_EQ(second["data"]["output"], second["data"]["raw"]);
}

// Known_hosts files list a host on the standard port by its bare name and on other ports as
// [host]:port, so a wrong form would miss stored keys.
TEST(KnownHostsName, PortTwentyTwoIsBare) {
    EXPECT_EQ(core::ssh::known_hosts_name("h", 22), "h");
    EXPECT_EQ(core::ssh::known_hosts_name("127.0.0.1", 2222), "[127.0.0.1]:2222");
}

}  // namespace

#include "core/ssh/utf8.hpp"

namespace {

// The lossy decoder serves as the reference: it replaces malformed parts, so text that comes back
// unchanged was valid. The samples put a bad byte right after a full block of eight, a cut
// sequence at the very end, and a sequence broken off by an ordinary letter.
TEST(Utf8, ValidationAgreesWithTheLossyDecoder) {
    // Valid and invalid forms, placed so that both the 8-byte fast path and
    // the tail are exercised.
    const std::vector<std::string> samples = {
        "", "plain ascii text that is long enough", "caf\xC3\xA9", "\xE2\x82\xAC\xF0\x9F\x98\x80",
        "\xF4\x8F\xBF\xBF",                         // U+10FFFF
        "abcdefgh\xC3",                             // truncated at the end
        "\xC0\xAF", "\xE0\x80\xAF",                 // overlong
        "\xED\xA0\x80",                             // surrogate
        "\xF4\x90\x80\x80",                         // above U+10FFFF
        "12345678\xFF" "12345678", "\x80", "abc\xE2\x82" "d"};
    for (const std::string& s : samples) {
        // Printed in escaped form, since several samples are not valid text.
        SCOPED_TRACE(testing::PrintToString(s));
        const bool valid = core::lossy_utf8(s) == s;
        EXPECT_EQ(core::ssh::is_valid_utf8(s), valid);
        EXPECT_EQ(core::ssh::to_lossy_utf8(s), core::lossy_utf8(s));
    }
}

}  // namespace
