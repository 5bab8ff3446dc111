// list_models against a local provider stand-in.
#include <gtest/gtest.h>

#include "core/ai/ai_client.hpp"
#include "tests/core/ai/stub_http_server.hpp"

namespace core::ai {
namespace {

using tests::RecordedRequest;
using tests::StubHttpServer;
using tests::StubReply;
using Ids = std::vector<std::string>;

// The repeated gpt-4o and the extra fields are there on purpose: duplicates must survive, and
// unknown fields must not upset the decoding.
const char* kList = R"({"object":"list","data":[{"id":"gpt-4o","owned_by":"x"},{"id":"a"},{"id":"gpt-4o"}]})";

// Each test gets its own stub server, and client() builds a fresh client aimed at it. Tests that
// need special time-outs or hosts fill in their own ClientSettings instead.
class ModelListTest : public ::testing::Test {
protected:
    AiClient client() const {
        ClientSettings settings;
        // All three built-in hosts point at the stub, so no test using this client reaches a real
        // provider. The custom provider takes its address from the base URL argument.
        settings.hosts = {m_server.origin(), m_server.origin(), m_server.origin()};
        settings.list_timeout_ms = 10'000;
        return AiClient(settings);
    }
    StubHttpServer m_server;
};

TEST_F(ModelListTest, ListsInProviderOrderWithOnlyTheBearerHeader) {
    struct Case {
        const char* provider;
        std::optional<std::string> base_suffix;
        const char* path;
    };
    // The rows mix the case of the names and the number of trailing slashes: "/v1/" and "/v1//"
    // must both end up as /v1/models.
    const Case cases[] = {{"openai", std::nullopt, "/v1/models"},
                          {"Gemini", std::nullopt, "/v1beta/openai/models"},
                          {"custom", "/v1/", "/v1/models"},
                          {"CUSTOM", "/v1//", "/v1/models"}};
    m_server.always_reply({200, {{"Content-Type", "application/json"}}, kList});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        std::optional<std::string> base;
        // Joined at run time, because the stub's origin is known only once it is running. Rows
        // without a suffix pass nullopt and rely on the configured hosts.
        if (c.base_suffix) base = m_server.origin() + *c.base_suffix;
        const auto ids = client().list_models(c.provider, "sk-list", base);
        ASSERT_TRUE(ids) << ids.message();
        EXPECT_EQ(ids.value(), (Ids{"gpt-4o", "a", "gpt-4o"}));
        const RecordedRequest seen = m_server.requests().back();
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.target, c.path);
        EXPECT_EQ(seen.header("Authorization"), "Bearer sk-list");
        // The request is a GET without a body, so it must not announce a content type.
        EXPECT_FALSE(seen.has_header("Content-Type"));
        EXPECT_TRUE(seen.body.empty());
    }
}

TEST_F(ModelListTest, AnthropicNeedsNoNetworkAndNoKey) {
    const auto ids = client().list_models("ANTHROPIC", "", std::nullopt);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids.value(), (Ids{"claude-sonnet-4-20250514", "claude-3-7-sonnet-20250219", "claude-3-5-sonnet-20241022",
                         "claude-3-5-haiku-20241022", "claude-3-opus-20240229"}));
    // The list is built in: the stub has no reply set and must not have been contacted.
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(ModelListTest, FailureStatuses) {
    struct Case {
        const char* provider;
        int status;
        bool ok;
        std::string error;
    };
    // The reason text follows from the status number, so 599, which has no standard name, gets the
    // placeholder. Custom shares the OpenAI wording. Gemini turns a failure status into success
    // with a fixed list.
    const Case cases[] = {
        {"openai", 401, false, "OpenAI API Error: 401 Unauthorized"},
        {"custom", 404, false, "OpenAI API Error: 404 Not Found"},
        {"openai", 599, false, "OpenAI API Error: 599 <unknown status code>"},
        {"gemini", 401, true, ""},
        {"gemini", 500, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.provider) + " " + std::to_string(c.status));
        // The server's own reason text and body never reach the answer.
        m_server.always_reply({c.status, {}, R"({"error":"bad key sk-list"})"});
        // The base URL leads to the same stub as the configured hosts, so each row reaches it
        // whichever address the provider uses.
        const auto ids = client().list_models(c.provider, "sk-list", m_server.origin() + "/v1");
        ASSERT_EQ(ids.is_ok(), c.ok);
        if (c.ok) EXPECT_EQ(ids.value(), (Ids{"gemini-1.5-pro", "gemini-1.5-flash", "gemini-1.0-pro"}));
        else EXPECT_EQ(ids.message(), c.error);
    }
}

TEST_F(ModelListTest, TransportAndDecodeFailuresAreErrorsEvenForGemini) {
    // A 200 whose id is null cannot be decoded. Gemini's fixed list stands in for failure
    // statuses, not for this.
    m_server.always_reply({200, {}, R"({"data":[{"id":null}]})"});
    auto ids = client().list_models("gemini", "k", std::nullopt);
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.message(), "error decoding response body");

    int port;
    {
        // The inner block ends this server's life but keeps its port number, leaving an address
        // where the connection should be refused.
        StubHttpServer gone;
        port = gone.port();
    }
    ClientSettings settings;
    settings.hosts.gemini = "http://127.0.0.1:" + std::to_string(port);
    ids = AiClient(settings).list_models("gemini", "k", std::nullopt);
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.message(), "error sending request for url (" + settings.hosts.gemini + "/v1beta/openai/models)");
}

TEST_F(ModelListTest, RefusalsBeforeAnyTraffic) {
    EXPECT_EQ(client().list_models("custom", "k", std::nullopt).message(), "Custom provider requires a Base URL");
    EXPECT_EQ(client().list_models("mistral", "k", std::nullopt).message(), "Unsupported provider: mistral");
    // A line break is not allowed in a header value, so this key fails while the request is being
    // built.
    EXPECT_EQ(client().list_models("openai", "sk\n", std::nullopt).message(), "builder error");
    // An empty base URL is not the same as none: it passes the first check above and fails as a
    // URL.
    EXPECT_EQ(client().list_models("custom", "k", std::string()).message(), "builder error");
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(ModelListTest, CrossOriginRedirectDropsTheKey) {
    // A second stub has its own port, and a different port makes a different origin.
    StubHttpServer other;
    other.always_reply({200, {}, kList});
    m_server.always_reply({302, {{"Location", other.origin() + "/v1/models"}}, ""});
    // Success shows the redirect was followed; the list can only have come from the other server.
    ASSERT_TRUE(client().list_models("openai", "sk-list", std::nullopt));
    EXPECT_FALSE(other.requests().back().has_header("Authorization"));
}

TEST_F(ModelListTest, AFailureStatusDoesNotWaitForItsBody) {
    ClientSettings settings;
    settings.hosts.openai = m_server.origin();
    // Well below the 5000 ms stall, so a client that waited for the body would report a time-out
    // instead of the 401.
    settings.list_timeout_ms = 1000;
    // The body stalls past the time-out; only the status is needed.
    m_server.always_reply({401, {}, std::string(4096, 'x'), 0, /*delay_mid_body_ms=*/5000});
    const auto ids = AiClient(settings).list_models("openai", "k", std::nullopt);
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.message(), "OpenAI API Error: 401 Unauthorized");
}

TEST_F(ModelListTest, SlowListHitsItsOwnTimeOut) {
    ClientSettings settings;
    settings.hosts.openai = m_server.origin();
    settings.list_timeout_ms = 400;
    // The server holds its reply back for 3000 ms against a limit of 400 ms. The resulting text is
    // the same as for a refused connection, with the full URL quoted.
    m_server.always_reply({200, {}, kList, 3000});
    const auto ids = AiClient(settings).list_models("openai", "k", std::nullopt);
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.message(), "error sending request for url (" + m_server.origin() + "/v1/models)");
}

}  // namespace
}  // namespace core::ai
