// The AI commands as the page reaches them: through the dispatcher, with the
// page's argument shapes, answered on a runtime worker.
#include <gtest/gtest.h>

#include "tests/core/ai/dispatch_call.hpp"
#include "tests/core/ai/stub_http_server.hpp"

namespace {

using core::Json;
using tests::dispatch_and_wait;

// The content holds escaped quotes, so a reply passed on without being decoded and encoded again
// would show up in the comparison.
const char* kOk = R"({"choices":[{"message":{"role":"assistant","content":"pong \"quoted\""}}]})";

TEST(AiThroughDispatcher, ChatAnswersTheReplyTextAsAJsonString) {
    tests::StubHttpServer server;
    server.always_reply({200, {}, kOk});
    const auto outcome = dispatch_and_wait(
        "ai_chat_request", Json{{"provider", "custom"}, {"key", "k"}, {"model", ""},
                                {"messages", Json::parse(R"([{"role":"user","content":"hi"}])")},
                                {"baseUrl", server.origin() + "/v1"}});
    ASSERT_TRUE(outcome.ok) << outcome.text;
    // The content decodes to pong "quoted" and is then written as a JSON string, which puts the
    // outer quotes and the backslashes back.
    EXPECT_EQ(outcome.text, R"("pong \"quoted\"")");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(AiThroughDispatcher, AbsentAndNullBaseUrlAgreeAndEmptyStaysEmpty) {
    // One argument object serves all three commands, so each must put up with keys it has no use
    // for: ai_list_models also receives model and messages.
    const Json base{{"provider", "custom"}, {"key", "k"}, {"model", "m"}, {"messages", Json::array()}};
    Json with_null = base;
    // Here the key is present with a null value, unlike in the plain copy, where it is missing
    // altogether.
    with_null["baseUrl"] = nullptr;
    Json with_empty = base;
    with_empty["baseUrl"] = "";
    for (const char* command : {"ai_chat_request", "ai_test_chat", "ai_list_models"}) {
        SCOPED_TRACE(command);
        const auto absent = dispatch_and_wait(command, base);
        const auto null = dispatch_and_wait(command, with_null);
        const auto empty = dispatch_and_wait(command, with_empty);
        EXPECT_FALSE(absent.ok);
        EXPECT_EQ(absent.text, "Custom provider requires a Base URL");
        // The null case is measured against the absent one, whose result is pinned just above, so
        // the two cannot drift apart.
        EXPECT_EQ(null.ok, absent.ok);
        EXPECT_EQ(null.text, absent.text);
        EXPECT_FALSE(empty.ok);
        // An empty string counts as a given base URL. It passes the check for a missing one and
        // fails later, when the request is built, hence the different text.
        EXPECT_EQ(empty.text, "builder error");
    }
}

TEST(AiThroughDispatcher, TestChatAndModelListReplyShapes) {
    tests::StubHttpServer server;
    // Both commands share this server, so the reply is chosen by path: the model list gets ids,
    // and any other target gets the chat reply.
    server.set_handler([](const tests::RecordedRequest& request) {
        if (request.target == "/v1/models") return tests::StubReply{200, {}, R"({"data":[{"id":"m2"},{"id":"m1"}]})"};
        return tests::StubReply{200, {}, kOk};
    });
    // No slash at the end this time; the model list must still be asked for at exactly /v1/models,
    // or the handler would answer with the chat reply.
    const std::string base_url = server.origin() + "/v1";
    auto outcome = dispatch_and_wait("ai_test_chat",
                                     Json{{"provider", "custom"}, {"key", "k"}, {"model", ""}, {"baseUrl", base_url}});
    ASSERT_TRUE(outcome.ok) << outcome.text;
    EXPECT_EQ(outcome.text, R"({"success":true})");
    outcome = dispatch_and_wait("ai_list_models", Json{{"provider", "custom"}, {"key", "k"}, {"baseUrl", base_url}});
    ASSERT_TRUE(outcome.ok) << outcome.text;
    EXPECT_EQ(outcome.text, R"(["m2","m1"])");
}

TEST(AiThroughDispatcher, MessagesMustBeAnArray) {
    // The base URL is missing as well, yet the error must name messages. The argument's shape
    // therefore has to be checked before the provider's own rules, whose text would not contain
    // that word.
    const auto outcome = dispatch_and_wait(
        "ai_chat_request", Json{{"provider", "custom"}, {"key", "k"}, {"model", ""}, {"messages", Json::object()}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.text.find("messages"), std::string::npos) << outcome.text;
}

}  // namespace
