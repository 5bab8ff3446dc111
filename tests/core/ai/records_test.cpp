// Request bodies byte for byte, and the strict reading of provider replies.
#include <gtest/gtest.h>

#include "core/ai/records.hpp"
#include "core/ai/status_phrase.hpp"
#include "core/ai/text_rules.hpp"

namespace core::ai {
namespace {

// Sorting applies to the members inside each message at every depth, so "z" comes out as
// {"a":[{"x":1,"y":2}],"b":1}. The order of array elements is kept, elements that are not objects
// pass through unchanged, and the top-level members keep a fixed order: model, messages, then the
// provider's own settings.
TEST(RequestBodies, AreCompactOrderedAndSortMessageMembers) {
    const Json messages = Json::parse(R"([{"role":"user","content":"Hello"},
        {"role":"system","content":"be brief","z":{"b":1,"a":[{"y":2,"x":1}]}}, 42, null, "text"])");
    EXPECT_EQ(to_body(OpenAIChatRequest{"gpt-4o", messages}),
              R"({"model":"gpt-4o","messages":[{"content":"Hello","role":"user"},)"
              R"({"content":"be brief","role":"system","z":{"a":[{"x":1,"y":2}],"b":1}},42,null,"text"],)"
              R"("temperature":0.7})");
    // The empty message list is still written as [], and max_tokens is written although the
    // request does not set it. No "system" member appears while the prompt is unset.
    EXPECT_EQ(to_body(AnthropicChatRequest{"claude-3-opus-20240229", Json::array()}),
              R"({"model":"claude-3-opus-20240229","messages":[],"max_tokens":4096})");
}

TEST(RequestBodies, EscapeHostileTextInsteadOfBreakingTheDocument) {
    // Pasted in unescaped, this content would close its string, the message and the array, then
    // add a member "x" to the request. U+2028 and the line feed must also survive the round trip.
    const Json messages = Json::array({Json{{"role", "user"}, {"content", "\"}],\"x\":\"\u2028\n"}}});
    const std::string body = to_body(OpenAIChatRequest{"m\"odel", messages});
    const auto reparsed = Json::parse(body);
    EXPECT_EQ(reparsed["model"], "m\"odel");
    EXPECT_EQ(reparsed["messages"][0]["content"], "\"}],\"x\":\"\u2028\n");
    // Exactly model, messages and temperature: a fourth member would mean that text from the
    // content had become structure.
    EXPECT_EQ(reparsed.size(), 3u);
}

// Only an object whose role is exactly "system" and whose content is a string is taken out.
// Several such prompts are joined by a blank line in message order, so "a" and "b" give "a\n\nb".
// Everything else, including bare strings and null, stays where it was.
TEST(RequestBodies, AnthropicSystemPromptLeavesTheMessagesForItsOwnMember) {
    struct Case {
        const char* name;
        const char* messages;
        const char* kept;
        // nullopt means that nothing was taken, and in those rows `kept` equals `messages`.
        std::optional<std::string> system;
    };
    const Case cases[] = {
        {"none", R"([{"role":"user","content":"q"}])", R"([{"role":"user","content":"q"}])", std::nullopt},
        {"one, first", R"([{"role":"system","content":"s"},{"role":"user","content":"q"}])",
         R"([{"role":"user","content":"q"}])", "s"},
        {"two, joined in order",
         R"([{"role":"system","content":"a"},{"role":"user","content":"q"},{"role":"system","content":"b"}])",
         R"([{"role":"user","content":"q"}])", "a\n\nb"},
        {"not text content stays", R"([{"role":"system","content":[{"type":"text","text":"s"}]}])",
         R"([{"role":"system","content":[{"type":"text","text":"s"}]}])", std::nullopt},
        {"other case stays", R"([{"role":"System","content":"s"},"x",null])",
         R"([{"role":"System","content":"s"},"x",null])", std::nullopt},
        {"empty", "[]", "[]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json messages = Json::parse(c.messages);
        // The call edits `messages` in place, so it has to run before the comparison with `kept`.
        EXPECT_EQ(take_system_prompt(messages), c.system);
        EXPECT_EQ(messages, Json::parse(c.kept));
    }
    AnthropicChatRequest request{"m", Json::array()};
    // Once set, the prompt is written as the last member and escaped like any other string.
    request.system = "be \"brief\"";
    EXPECT_EQ(to_body(request), R"({"model":"m","messages":[],"max_tokens":4096,"system":"be \"brief\""})");
}

// Shared by the OpenAI and Anthropic tests. `first_content` is compared with the first choice or
// content element only; an error in a later element shows as a refusal of the whole body.
struct ReplyCase {
    const char* name;
    const char* body;
    std::optional<std::string> first_content;  // nullopt: the body must be refused
};

// The members that are read must be present, of the right type and given once, in every choice and
// not just the first. Members that are not read may hold anything and may even repeat, provided
// the body as a whole is a single well-formed JSON document in valid UTF-8.
TEST(OpenAIReplies, AreReadStrictly) {
    const ReplyCase cases[] = {
        {"plain", R"({"choices":[{"message":{"role":"assistant","content":"hi"}}]})", "hi"},
        {"extra members ignored",
         R"({"id":"x","usage":{"n":1},"choices":[{"index":0,"finish_reason":"stop",
            "message":{"role":"assistant","content":"hi","refusal":null}}]})",
         "hi"},
        {"two choices: first wins",
         R"({"choices":[{"message":{"role":"a","content":"one"}},{"message":{"role":"a","content":"two"}}]})", "one"},
        {"trailing white space", "{\"choices\":[{\"message\":{\"role\":\"a\",\"content\":\"x\"}}]} \r\n\t ", "x"},
        {"duplicate unlisted member ignored",
         R"({"id":1,"id":2,"choices":[{"message":{"role":"a","content":"x"}}]})", "x"},
        {"null content in a later choice",
         R"({"choices":[{"message":{"role":"a","content":"one"}},{"message":{"role":"a","content":null}}]})",
         std::nullopt},
        {"duplicate content",
         R"({"choices":[{"message":{"role":"a","content":"x","content":"y"}}]})", std::nullopt},
        {"duplicate choices", R"({"choices":[],"choices":[]})", std::nullopt},
        {"number content", R"({"choices":[{"message":{"role":"a","content":5}}]})", std::nullopt},
        {"missing role", R"({"choices":[{"message":{"content":"x"}}]})", std::nullopt},
        {"missing choices", R"({"data":[]})", std::nullopt},
        {"choices not an array", R"({"choices":{}})", std::nullopt},
        {"trailing garbage", R"({"choices":[]} x)", std::nullopt},
        {"two documents", R"({"choices":[]}{"choices":[]})", std::nullopt},
        {"truncated", R"({"choices":[{"message":)", std::nullopt},
        {"empty body", "", std::nullopt},
        {"top-level array", "[]", std::nullopt},
        {"lone surrogate", R"({"choices":[{"message":{"role":"a","content":"\ud800"}}]})", std::nullopt},
        {"invalid UTF-8", "{\"choices\":[{\"message\":{\"role\":\"a\",\"content\":\"\xff\"}}]}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = decode_openai_response(c.body);
        // Stops the test at the first mismatch, because the next line dereferences `first_content`
        // whenever a reply was decoded.
        ASSERT_EQ(reply.has_value(), c.first_content.has_value());
        if (reply && !reply->choices.empty()) { EXPECT_EQ(reply->choices.front().message.content, *c.first_content); }
    }
    // An empty choices array is accepted. It has no first content to compare, so it cannot be a
    // row of the table, where nullopt already stands for a refusal.
    const auto empty = decode_openai_response(R"({"choices":[]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->choices.empty());
}

TEST(OpenAIReplies, RefuseNestingBeyondTheLimitWithoutCrashing) {
    // The brackets balance and "choices" is valid, so only the depth can cause the refusal. The
    // nesting sits under a member that is otherwise ignored, which shows that the limit covers
    // skipped values too.
    const std::string deep = R"({"choices":[],"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_FALSE(decode_openai_response(deep));
}

// One element without a string "text" refuses the whole reply, wherever it stands: a tool_use
// element after a good text is refused just like one before it. The "type" member is not required,
// as the "two texts" row shows.
TEST(AnthropicReplies, NeedTextInEveryContentElement) {
    const ReplyCase cases[] = {
        {"text", R"({"id":"m","content":[{"type":"text","text":"hi"}],"stop_reason":"end_turn"})", "hi"},
        {"two texts", R"({"content":[{"text":"a"},{"text":"b"}]})", "a"},
        {"tool use later", R"({"content":[{"text":"a"},{"type":"tool_use","id":"t","input":{}}]})", std::nullopt},
        {"tool use first", R"({"content":[{"type":"tool_use"},{"text":"a"}]})", std::nullopt},
        {"null text", R"({"content":[{"text":null}]})", std::nullopt},
        {"duplicate text", R"({"content":[{"text":"a","text":"b"}]})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = decode_anthropic_response(c.body);
        ASSERT_EQ(reply.has_value(), c.first_content.has_value());
        // front() is called without a check for emptiness, so a row that expects acceptance must
        // have at least one content element.
        if (reply) { EXPECT_EQ(reply->content.front().text, *c.first_content); }
    }
}

TEST(ModelLists, KeepOrderAndDuplicates) {
    // The ids come back as b, a, b: neither sorted nor merged. Extra members such as "x" are
    // ignored, but an id that is missing or not a string refuses the list.
    const auto list = decode_model_list(R"({"object":"list","data":[{"id":"b","x":1},{"id":"a"},{"id":"b"}]})");
    ASSERT_TRUE(list);
    // Must hold before the elements are indexed below.
    ASSERT_EQ(list->data.size(), 3u);
    EXPECT_EQ(list->data[0].id, "b");
    EXPECT_EQ(list->data[1].id, "a");
    EXPECT_EQ(list->data[2].id, "b");
    EXPECT_FALSE(decode_model_list(R"({"data":[{"id":7}]})"));
    EXPECT_FALSE(decode_model_list(R"({"data":[{"name":"x"}]})"));
}

TEST(TextRules, HeaderValuesAndSlashesAndCharsets) {
    // Tab and bytes from 0x80 up are allowed. The loop below covers what is not: line breaks,
    // which could start a new header, and other control characters including DEL.
    EXPECT_TRUE(is_valid_header_value("sk-abc\tdef \xc3\xa9"));
    for (const char* bad : {"sk\n", "sk\r", "a\r\nX-Evil: 1", "\x7f", "\x01"})
        EXPECT_FALSE(is_valid_header_value(bad)) << bad;
    // The explicit length keeps the NUL and the "b" after it; built from the literal alone, the
    // string would end at "a".
    EXPECT_FALSE(is_valid_header_value(std::string("a\0b", 3)));

    EXPECT_EQ(trim_trailing_slashes("http://h/v1///"), "http://h/v1");
    EXPECT_EQ(trim_trailing_slashes("///"), "");
    // The last character is a blank, so the slash before it is not trailing and nothing is
    // trimmed.
    EXPECT_EQ(trim_trailing_slashes("http://h/v1/ "), "http://h/v1/ ");

    EXPECT_EQ(unicode_lower("OpenAI"), "openai");
    EXPECT_EQ(unicode_lower(" GEMINI"), " gemini");
    EXPECT_EQ(unicode_lower("\xc3\x89"), "\xc3\xa9");  // É -> é
    // The result can be longer than the input: each two-byte U+0130 becomes "i" plus the two-byte
    // combining dot U+0307. Callers cannot rely on equal lengths.
    EXPECT_EQ(unicode_lower("GEM\xc4\xb0N\xc4\xb0"), "gemi\xcc\x87ni\xcc\x87");  // İ keeps its dot
    EXPECT_EQ(unicode_lower("\xe2\x84\xaa"), "k");  // Kelvin sign
    // Text with a NUL, like the ill-formed UTF-8 below, gives no value instead of a partly lowered
    // string.
    EXPECT_FALSE(unicode_lower(std::string("a\0B", 3)));
    EXPECT_FALSE(unicode_lower("\xff"));

    // The charset parameter decides how the same byte is read: E9 is é in ISO-8859-1, while
    // without a charset it is ill-formed UTF-8 and becomes U+FFFD. An unknown charset is no
    // failure either, and plain ASCII comes through intact.
    EXPECT_EQ(decode_body_text("caf\xe9", "text/plain; charset=ISO-8859-1"), "caf\xc3\xa9");
    EXPECT_EQ(decode_body_text("caf\xe9", "application/json"), "caf\xef\xbf\xbd");
    EXPECT_EQ(decode_body_text("ok", "text/plain; charset=\"no-such-set\""), "ok");
    // Other names of UTF-8 go through iconv, which lets ill-formed bytes by.
    for (const char* type : {"text/plain; charset=UTF-8//", "text/plain; charset=ISO-10646/UTF8/"})
        EXPECT_EQ(decode_body_text("\xf5\x97\x9e\x8b" "a", type),
                  "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "a") << type;
}

TEST(StatusPhrases, ComeFromTheTable) {
    EXPECT_EQ(standard_reason_phrase(401), "Unauthorized");
    EXPECT_EQ(standard_reason_phrase(429), "Too Many Requests");
    EXPECT_EQ(standard_reason_phrase(511), "Network Authentication Required");
    // Codes without an entry give no value rather than a generic phrase, whether beyond the last
    // one tested above (599) or in the middle of the range (306).
    EXPECT_FALSE(standard_reason_phrase(599));
    EXPECT_FALSE(standard_reason_phrase(306));
}

}  // namespace
}  // namespace core::ai
