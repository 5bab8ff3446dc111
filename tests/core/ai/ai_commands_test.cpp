// The AI command bodies: console lines (never a key or a message), the test
// chat's one message, and the replies' JSON shapes.
#include <gtest/gtest.h>

#include "apps/desktop/src/commands/commands.hpp"
#include "tests/core/ai/stub_http_server.hpp"

namespace app::commands {
namespace {

using tests::StubHttpServer;
using tests::StubReply;

// The chat command is expected to boil this reply down to the bare string "pong", while the test
// chat throws the content away.
const char* kOk = R"({"choices":[{"message":{"role":"assistant","content":"pong"}}]})";
// A distinctive key, so that a plain search of the captured output shows whether a command printed
// it.
const std::string kKey = "sk-NEVER-LOGGED-1234";

class AiCommandsTest : public ::testing::Test {
protected:
    // The trailing slash is deliberate: requests must still arrive at /v1/models, with a single
    // slash at the join.
    std::string base() const { return m_server.origin() + "/v1/"; }
    StubHttpServer m_server;
};

TEST_F(AiCommandsTest, ChatRequestLogsProviderModelAndCountButNeverKeyOrMessages) {
    m_server.always_reply({200, {}, kOk});
    const Json messages = Json::parse(R"([{"role":"system","content":"SECRET-PROMPT"},
                                          {"role":"user","content":"SECRET-QUESTION"}])");
    // The capture is fetched before the first ASSERT. A failed ASSERT leaves the test at once, and
    // a capture still open would break the next CaptureStdout, since gtest allows one at a time.
    testing::internal::CaptureStdout();
    const auto reply = ai_chat_request("Custom", kKey, "my-model", messages, base());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reply) << reply.message();
    EXPECT_EQ(reply.value(), Json("pong"));
    // Comparing the whole output also covers the two SECRET texts: any extra character printed
    // would fail here. The provider appears with the capital it was given, and 2 is the number of
    // elements in the messages array.
    EXPECT_EQ(out, "[Commands] ai_chat_request: Custom model=my-model (2 messages)\n");
    EXPECT_EQ(out.find(kKey), std::string::npos);

    testing::internal::CaptureStdout();
    // With an empty model the log keeps the empty text as passed, while the body sent names
    // default-model. An empty messages array is sent as it is, not refused.
    const auto empty = ai_chat_request("custom", kKey, "", Json::array(), base());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Commands] ai_chat_request: custom model= (0 messages)\n");
    ASSERT_TRUE(empty);
    // The server still holds the request from the first call, so back() picks the second. The body
    // is compared as text, which fixes the key order as well as the values.
    EXPECT_EQ(m_server.requests().back().body,
              R"({"model":"default-model","messages":[],"temperature":0.7})");
}

TEST_F(AiCommandsTest, FailuresPassTheClientTextOnAndLogNothingMore) {
    m_server.always_reply({401, {}, R"({"error":"invalid key"})"});
    testing::internal::CaptureStdout();
    const auto reply = ai_chat_request("custom", kKey, "m", Json::array(), base());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(reply);
    // The error body is quoted raw after the prefix, although it is JSON itself; nothing is picked
    // out of it.
    EXPECT_EQ(reply.message(), R"(API Error: {"error":"invalid key"})");
    EXPECT_EQ(out, "[Commands] ai_chat_request: custom model=m (0 messages)\n");
}

TEST_F(AiCommandsTest, TestChatSendsOneHelloDropsTheReplyAndWritesNoLine) {
    m_server.always_reply({200, {}, kOk});
    testing::internal::CaptureStdout();
    const auto reply = ai_test_chat("custom", kKey, "", base());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(reply) << reply.message();
    EXPECT_EQ(core::dump_json(reply.value()), R"({"success":true})");
    const auto seen = m_server.requests();
    ASSERT_EQ(seen.size(), 1u);
    // This is exact text too: content stands before role in the message, and the empty model has
    // become default-model.
    EXPECT_EQ(seen[0].body, R"({"model":"default-model","messages":[{"content":"Hello","role":"user"}],"temperature":0.7})");

    m_server.always_reply({429, {}, "slow down"});
    const auto refused = ai_test_chat("custom", kKey, "m", base());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "API Error: slow down");
}

// A 10 MB argument is quoted in an error by its first 200 characters only.
TEST_F(AiCommandsTest, ErrorsQuoteAtMost200CharactersOfAnInput) {
    const std::string huge(10'000'000, 'p');
    // The three dots come on top of the 200 characters, so a shortened quote is 203 long.
    const std::string shown = std::string(200, 'p') + "...";
    testing::internal::CaptureStdout();
    // No base URL is needed here, because the provider name is refused first.
    const auto provider = ai_test_chat(huge, kKey, "m", std::nullopt);
    const auto models = ai_list_models(huge, kKey, std::nullopt);
    const auto url = ai_test_chat("custom", kKey, "m", "ftp://h/" + std::string(5000, 'p'));
    // Ends the capture and drops the text; this test is about the error messages alone.
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(provider);
    EXPECT_EQ(provider.message(), "Unsupported provider: " + shown);
    ASSERT_FALSE(models);
    EXPECT_EQ(models.message(), "Unsupported provider: " + shown);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.message(), "builder error for url (ftp://h/" + std::string(192, 'p') + "...)");
    // A character is not cut in half: 200 two-byte characters, then "...".
    const auto accented = ai_test_chat(std::string(300, ' ') + std::string("\xc3\xa9") , kKey, "m", std::nullopt);
    // The cut falls inside the 300 spaces, so the accented letter after them is not reached. The
    // spaces themselves count and are not trimmed.
    EXPECT_EQ(accented.message(), "Unsupported provider: " + std::string(200, ' ') + "...");
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "\xc3\xa9";
    // The limit counts characters, not bytes: 200 letters of two bytes each make 400 bytes, hence
    // substr(0, 400). A limit in bytes would have stopped after 100 letters.
    EXPECT_EQ(ai_test_chat(wide, kKey, "m", std::nullopt).message(),
              "Unsupported provider: " + wide.substr(0, 400) + "...");
}

TEST_F(AiCommandsTest, ListModelsLogsTheGivenCaseAndAnswersAnArray) {
    testing::internal::CaptureStdout();
    // Succeeds with an empty key, no base URL and no reply set on the stub. The name is matched
    // without regard to case but logged as typed.
    const auto anthropic = ai_list_models("ANTHROPIC", "", std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Commands] ai_list_models: ANTHROPIC\n");
    ASSERT_TRUE(anthropic);
    ASSERT_TRUE(anthropic->is_array());
    EXPECT_EQ(anthropic->size(), 5u);
    EXPECT_EQ(anthropic.value()[0], "claude-sonnet-4-20250514");

    m_server.always_reply({200, {}, R"({"data":[{"id":"b"},{"id":"a"}]})"});
    testing::internal::CaptureStdout();
    const auto custom = ai_list_models("custom", kKey, base());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(custom) << custom.message();
    // The ids stay in the order the server sent them, b before a; sorting them would fail here.
    EXPECT_EQ(core::dump_json(custom.value()), R"(["b","a"])");
    EXPECT_EQ(out.find(kKey), std::string::npos);
    EXPECT_EQ(m_server.requests().back().target, "/v1/models");
}

}  // namespace
}  // namespace app::commands
