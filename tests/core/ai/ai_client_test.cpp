// chat_completion against a local provider stand-in: the wire forms, the
// replies, and every way the exchange can fail.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/ai/ai_client.hpp"
#include "tests/core/ai/stub_http_server.hpp"

namespace core::ai {
namespace {

using tests::RecordedRequest;
using tests::StubHttpServer;
using tests::StubReply;

// The answer is read from choices[0].message.content in this form and from content[0].text in the
// next. Both say "pong", so tests can switch providers and expect the same text.
const char* kOpenAIOk = R"({"id":"c1","choices":[{"index":0,"message":{"role":"assistant","content":"pong"}}]})";
const char* kAnthropicOk = R"({"id":"m1","content":[{"type":"text","text":"pong"}]})";

// The role stands first here, but the bodies expected below have content first: the keys inside a
// message are sorted when written out. The outer members keep a fixed order of their own, starting
// with model.
Json hello() { return Json::parse(R"([{"role":"user","content":"Hello"}])"); }

// The framework creates a new fixture for each test, so the recorded requests and the configured
// reply never carry over from one test to another.
class ChatTest : public ::testing::Test {
protected:
    ClientSettings settings_for(const StubHttpServer& server) const {
        ClientSettings settings;
        // All three built-in hosts point at the same server, so their order does not matter here
        // and the tests tell providers apart by request path. The long time limits keep a slow
        // machine from causing false failures.
        settings.hosts = {server.origin(), server.origin(), server.origin()};
        settings.chat_timeout_ms = 10'000;
        settings.list_timeout_ms = 10'000;
        return settings;
    }
    // Each call builds a new client, so nothing can pass from one request to the next through
    // client state.
    AiClient client() const { return AiClient(settings_for(m_server)); }

    StubHttpServer m_server;
};

TEST_F(ChatTest, EachProviderSendsItsWireForm) {
    struct Case {
        const char* provider;
        const char* model;
        const char* path;
        const char* body_model;
    };
    // Provider names match in any case, and an empty model selects the provider's default. The
    // base URL is passed in each case but serves custom alone: gemini receives one ending in /v1
    // and still goes to /v1beta/openai.
    const Case cases[] = {
        {"openai", "", "/v1/chat/completions", "gpt-4o"},
        {"OpenAI", "gpt-4.1", "/v1/chat/completions", "gpt-4.1"},
        {"gemini", "", "/v1beta/openai/chat/completions", "gemini-1.5-flash"},
        {"GEMINI", "", "/v1beta/openai/chat/completions", "gemini-1.5-flash"},
        {"custom", "", "/v1/chat/completions", "default-model"},
    };
    m_server.always_reply({200, {{"Content-Type", "application/json"}}, kOpenAIOk});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        const auto reply = client().chat_completion(hello(), c.provider, "sk-test", c.model, m_server.origin() + "/v1");
        ASSERT_TRUE(reply) << reply.message();
        EXPECT_EQ(reply.value(), "pong");
        const RecordedRequest seen = m_server.requests().back();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.target, c.path);
        // The body is compared byte for byte, so member order, spacing and the form of 0.7 are all
        // part of the check.
        EXPECT_EQ(seen.body, std::string(R"({"model":")") + c.body_model +
                                 R"(","messages":[{"content":"Hello","role":"user"}],"temperature":0.7})");
        EXPECT_EQ(seen.header("Authorization"), "Bearer sk-test");
        EXPECT_EQ(seen.header("Content-Type"), "application/json");
        EXPECT_EQ(seen.header("Accept"), "*/*");
        EXPECT_FALSE(seen.has_header("x-api-key"));
        // With an Expect header the client could hold the body back until the server sends an
        // interim answer.
        EXPECT_FALSE(seen.has_header("Expect"));
    }
}

TEST_F(ChatTest, AnthropicFormCarriesTheKeyInItsOwnHeaderAndTheSystemPromptInItsOwnMember) {
    m_server.always_reply({200, {{"Content-Type", "application/json"}}, kAnthropicOk});
    ASSERT_TRUE(client().chat_completion(hello(), "anthropic", "sk-ant", "claude-x", std::nullopt));
    // Without a system message the body has no system member at all, not an empty one.
    EXPECT_EQ(m_server.requests().back().body,
              R"({"model":"claude-x","messages":[{"content":"Hello","role":"user"}],"max_tokens":4096})");

    // The system message must leave the messages list and reappear as the system member. The empty
    // model here selects the default one.
    const Json conversation = Json::parse(R"([{"role":"system","content":"rules"},{"role":"user","content":"hi"}])");
    const auto reply = client().chat_completion(conversation, "Anthropic", "sk-ant", "", std::nullopt);
    ASSERT_TRUE(reply) << reply.message();
    EXPECT_EQ(reply.value(), "pong");
    const RecordedRequest seen = m_server.requests().back();
    EXPECT_EQ(seen.target, "/v1/messages");
    EXPECT_EQ(seen.body, R"({"model":"claude-3-opus-20240229","messages":[{"content":"hi","role":"user"}],)"
                         R"("max_tokens":4096,"system":"rules"})");
    ASSERT_GE(seen.headers.size(), 3u);
    // The HTTP layer adds headers of its own, so the three of interest are filtered out before
    // their relative order is compared.
    std::vector<std::string> ours;
    for (const auto& [name, value] : seen.headers)
        if (name == "x-api-key" || name == "anthropic-version" || name == "Content-Type") ours.push_back(name);
    EXPECT_EQ(ours, (std::vector<std::string>{"x-api-key", "anthropic-version", "Content-Type"}));
    EXPECT_EQ(seen.header("x-api-key"), "sk-ant");
    EXPECT_EQ(seen.header("anthropic-version"), "2023-06-01");
    EXPECT_FALSE(seen.has_header("Authorization"));
}

TEST_F(ChatTest, CustomBaseUrlLosesOnlyTrailingSlashes) {
    m_server.always_reply({200, {}, kOpenAIOk});
    struct Case {
        std::string base_suffix;
        const char* path;
    };
    // Trailing slashes are removed and /chat/completions is appended, with no /v1 added: an empty
    // suffix gives /chat/completions. A base that already ends in the full path gets it a second
    // time.
    const Case cases[] = {{"/v1", "/v1/chat/completions"},
                          {"/v1/", "/v1/chat/completions"},
                          {"/v1///", "/v1/chat/completions"},
                          {"", "/chat/completions"},
                          {"/v1/chat/completions", "/v1/chat/completions/chat/completions"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base_suffix);
        ASSERT_TRUE(client().chat_completion(hello(), "custom", "k", "m", m_server.origin() + c.base_suffix));
        EXPECT_EQ(m_server.requests().back().target, c.path);
    }
}

TEST_F(ChatTest, RefusalsBeforeAnyTraffic) {
    struct Case {
        const char* name;
        const char* provider;
        std::string key;
        std::string model;
        std::optional<std::string> base_url;
        const char* error;
    };
    const std::string base = m_server.origin() + "/v1";
    const Case cases[] = {
        {"unknown provider keeps its case", "OpenRouter", "k", "", base, "Unsupported provider: OpenRouter"},
        {"provider not trimmed", " openai", "k", "", base, "Unsupported provider:  openai"},
        {"provider with trailing blank", "gemini ", "k", "", base, "Unsupported provider: gemini "},
        {"dotted capital I is not i", "GEM\xc4\xb0N\xc4\xb0", "k", "", base, "Unsupported provider: GEM\xc4\xb0N\xc4\xb0"},
        {"custom needs a base URL", "custom", "k", "", std::nullopt, "Custom provider requires a Base URL"},
        {"empty base URL", "custom", "k", "", std::string(), "builder error"},
        {"base URL without scheme", "custom", "k", "", std::string("127.0.0.1/v1"), "builder error"},
        {"pasted key with line feed", "openai", "sk-test\n", "", base, "builder error"},
        {"key injecting a header", "custom", "k\r\nX-Evil: 1", "", base, "builder error"},
        {"model with control byte", "openai", "k", "gpt\r\nX: y", base, "builder error"},
        {"base URL with control byte", "custom", "k", "", base + "\r\nX: y", "builder error"},
        {"anthropic key with line feed", "anthropic", "sk-ant\n", "", std::nullopt, "failed to parse header value"},
        {"anthropic key with DEL", "anthropic", "sk\x7f", "", std::nullopt, "failed to parse header value"},
    };
    // The server is ready to answer, so a request that slipped out would succeed and be recorded
    // instead of failing for another reason.
    m_server.always_reply({200, {}, kOpenAIOk});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = client().chat_completion(hello(), c.provider, c.key, c.model, c.base_url);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.message(), c.error);
    }
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(ChatTest, UnusualButValidKeysGoOutUnchanged) {
    // A tab is permitted inside a header value, unlike the line feed and DEL refused in the test
    // before.
    m_server.always_reply({200, {}, kAnthropicOk});
    EXPECT_TRUE(client().chat_completion(hello(), "anthropic", "a\tb", "", std::nullopt));
    EXPECT_EQ(m_server.requests().back().header("x-api-key"), "a\tb");
    // An empty key is still sent, as an empty header.
    EXPECT_TRUE(client().chat_completion(hello(), "anthropic", "", "", std::nullopt));
    EXPECT_TRUE(m_server.requests().back().has_header("x-api-key"));
    EXPECT_EQ(m_server.requests().back().header("x-api-key"), "");
}

TEST_F(ChatTest, ReplyOutcomes) {
    struct Case {
        const char* name;
        const char* provider;
        StubReply reply;
        bool ok;
        std::string text;  // the answer, or the error
    };
    const std::string error_body = R"({"error":{"message":"Rate limit reached","type":"requests"}})";
    const std::string long_body(200'000, 'x');
    // Error bodies are decoded by their charset: byte E9 in latin-1 becomes C3 A9. Without a
    // charset UTF-8 is assumed, and the bad byte FF becomes the replacement character EF BF BD. On
    // success the whole list must be well formed although the first item gives the answer, so a
    // null in the second choice fails. An empty list parses and gets its own message.
    const Case cases[] = {
        {"429 quoted whole", "openai", {429, {{"Content-Type", "application/json"}}, error_body}, false,
         "API Error: " + error_body},
        {"anthropic error", "anthropic", {401, {}, R"({"type":"error"})"}, false,
         R"(Anthropic API Error: {"type":"error"})"},
        {"long error body not cut", "gemini", {500, {}, long_body}, false, "API Error: " + long_body},
        {"error body in latin-1", "openai", {400, {{"Content-Type", "text/plain; charset=iso-8859-1"}}, "caf\xe9"},
         false, "API Error: caf\xc3\xa9"},
        {"invalid UTF-8 replaced", "openai", {400, {}, "a\xff"}, false, "API Error: a\xef\xbf\xbd"},
        {"empty choices", "openai", {200, {}, R"({"choices":[]})"}, false, "No choices returned"},
        {"empty content", "anthropic", {200, {}, R"({"content":[]})"}, false, "No content returned from Anthropic"},
        {"malformed JSON", "openai", {200, {}, R"({"choices":[)"}, false, "error decoding response body"},
        {"null content in second choice", "custom",
         {200, {}, R"({"choices":[{"message":{"role":"a","content":"x"}},{"message":{"role":"a","content":null}}]})"},
         false, "error decoding response body"},
        {"anthropic tool use", "anthropic", {200, {}, R"({"content":[{"text":"a"},{"type":"tool_use"}]})"}, false,
         "error decoding response body"},
        {"201 counts as success", "openai", {201, {}, kOpenAIOk}, true, "pong"},
        {"unicode answer", "custom",
         {200, {}, R"({"choices":[{"message":{"role":"a","content":"\u00e9\u2028\ud83d\ude00"}}]})"}, true,
         "\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.always_reply(c.reply);
        const auto reply = client().chat_completion(hello(), c.provider, "k", "", m_server.origin());
        // The text is cut to 200 characters because one case carries a body of 200,000, which
        // would flood the failure output.
        ASSERT_EQ(reply.is_ok(), c.ok) << (reply ? reply.value() : reply.message()).substr(0, 200);
        EXPECT_EQ(reply ? reply.value() : reply.message(), c.text);
    }
}

TEST_F(ChatTest, TimeOutsBeforeAndDuringTheReply) {
    ClientSettings settings = settings_for(m_server);
    // The limit of 500 ms lies far below the 3000 ms delays, so the client gives up first in each
    // of the three calls.
    settings.chat_timeout_ms = 500;
    const AiClient quick(settings);
    const std::string url = m_server.origin() + "/v1/chat/completions";

    m_server.always_reply({200, {}, kOpenAIOk, /*delay_before_head_ms=*/3000});
    auto reply = quick.chat_completion(hello(), "openai", "k", "", std::nullopt);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.message(), "error sending request for url (" + url + ")");

    // The head arrives in time and the body stalls, so the failure counts as a body error, while
    // the delay before the head gave a send error.
    m_server.always_reply({200, {}, kOpenAIOk, 0, /*delay_mid_body_ms=*/3000});
    reply = quick.chat_completion(hello(), "openai", "k", "", std::nullopt);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.message(), "request or response body error for url (" + url + ")");

    // An error body that cannot be read whole is a body error, not a quote.
    m_server.always_reply({429, {}, R"({"error":"rate limited"})", 0, 3000});
    reply = quick.chat_completion(hello(), "openai", "k", "", std::nullopt);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.message(), "request or response body error for url (" + url + ")");
}

// A reply body is held whole in memory: past 16 MiB the call fails instead,
// whatever the status, and a body just under the bound still passes.
TEST_F(ChatTest, ReplyBodiesOver16MiBFail) {
    const std::string url = m_server.origin() + "/v1/chat/completions";
    const std::string huge(20u << 20, 'x');
    // Both statuses are tried because they use the body differently: 200 would parse it and 500
    // would quote it. The size limit has to act before either.
    for (int status : {200, 500}) {
        SCOPED_TRACE(status);
        m_server.always_reply({status, {}, huge});
        const auto reply = client().chat_completion(hello(), "openai", "k", "", std::nullopt);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.message(), "response body larger than 16 MiB for url (" + url + ")");
    }
    // 16 MiB is 16,777,216 bytes, so the padding is 16,777,016 spaces. The JSON before it is
    // shorter than 200 bytes, which keeps the sum under the limit, and trailing spaces are valid
    // after a JSON value.
    const std::string padding((16u << 20) - 200, ' ');
    m_server.always_reply({200, {}, std::string(kOpenAIOk) + padding});
    const auto fits = client().chat_completion(hello(), "openai", "k", "", std::nullopt);
    ASSERT_TRUE(fits) << fits.message().substr(0, 200);
    EXPECT_EQ(fits.value(), "pong");
}

TEST_F(ChatTest, NothingListeningIsASendError) {
    int port;
    {
        // The server takes a port and gives it up when the block ends. That yields a port number
        // on which nothing should be listening afterwards.
        StubHttpServer gone;
        port = gone.port();
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/v1/";
    const auto reply = client().chat_completion(hello(), "custom", "k", "", base);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.message(), "error sending request for url (http://127.0.0.1:" + std::to_string(port) +
                                   "/v1/chat/completions)");
}

TEST_F(ChatTest, UnsupportedSchemeIsABuilderError) {
    const auto reply = client().chat_completion(hello(), "custom", "k", "", "ftp://127.0.0.1/v1");
    ASSERT_FALSE(reply);
    // This address can be parsed, so the message names it, unlike the plain builder errors for
    // malformed input.
    EXPECT_EQ(reply.message(), "builder error for url (ftp://127.0.0.1/v1/chat/completions)");
}

// Adds a second server to the fixture. A different port makes it a different origin, which decides
// whether credentials are passed on.
class RedirectTest : public ChatTest {
protected:
    StubHttpServer m_other;  // a second origin: same host, another port
};

TEST_F(RedirectTest, CrossOriginRedirectDropsTheKeys) {
    m_other.always_reply({200, {}, kAnthropicOk});
    m_server.always_reply({307, {{"Location", m_other.origin() + "/v1/messages"}}, ""});
    ASSERT_TRUE(client().chat_completion(hello(), "anthropic", "sk-secret", "", std::nullopt));
    const RecordedRequest first = m_server.requests().back();
    const RecordedRequest second = m_other.requests().back();
    EXPECT_EQ(first.header("x-api-key"), "sk-secret");
    EXPECT_EQ(second.method, "POST");  // 307 keeps method and body
    EXPECT_EQ(second.body, first.body);
    EXPECT_FALSE(second.has_header("x-api-key"));
    EXPECT_FALSE(second.has_header("Authorization"));
    // The version header is no secret, so it survives the change of origin while the key headers
    // are dropped.
    EXPECT_EQ(second.header("anthropic-version"), "2023-06-01");

    m_other.always_reply({200, {}, kOpenAIOk});
    // The same with a Bearer key and status 308, since the two providers carry their keys in
    // different headers.
    m_server.always_reply({308, {{"Location", m_other.origin() + "/v1/chat/completions"}}, ""});
    ASSERT_TRUE(client().chat_completion(hello(), "openai", "sk-secret", "", std::nullopt));
    EXPECT_FALSE(m_other.requests().back().has_header("Authorization"));
}

TEST_F(RedirectTest, SameOriginRedirectKeepsTheKeyAndRelativeLocationsResolve) {
    // The first path redirects and any other path answers, so a relative Location that resolved
    // wrongly would show up in the recorded target.
    m_server.set_handler([](const RecordedRequest& request) {
        if (request.target == "/v1/chat/completions") return StubReply{307, {{"Location", "/v2/chat"}}, ""};
        return StubReply{200, {}, kOpenAIOk};
    });
    ASSERT_TRUE(client().chat_completion(hello(), "openai", "sk-secret", "", std::nullopt));
    const auto seen = m_server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].target, "/v2/chat");
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer sk-secret");
}

TEST_F(RedirectTest, SeeOtherTurnsThePostIntoAGetWithoutBody) {
    m_other.always_reply({200, {}, kOpenAIOk});
    m_server.always_reply({303, {{"Location", m_other.origin() + "/answer"}}, ""});
    ASSERT_TRUE(client().chat_completion(hello(), "openai", "k", "", std::nullopt));
    const RecordedRequest second = m_other.requests().back();
    EXPECT_EQ(second.method, "GET");
    EXPECT_TRUE(second.body.empty());
    EXPECT_FALSE(second.has_header("Content-Type"));
}

TEST_F(RedirectTest, RedirectOutOfHttpIsRefused) {
    m_server.always_reply({302, {{"Location", "file:///etc/passwd"}}, ""});
    const auto reply = client().chat_completion(hello(), "openai", "k", "", std::nullopt);
    ASSERT_FALSE(reply);
    // The message names the address that sent the redirect, not the refused target.
    EXPECT_EQ(reply.message(), "error following redirect for url (" + m_server.origin() + "/v1/chat/completions)");
    EXPECT_EQ(m_server.requests().size(), 1u);
}

TEST_F(RedirectTest, TenHopsAreFollowedTheEleventhFails) {
    const auto loop_for = [this](int hops) {
        // The number of hops is captured by value because the server calls the handler after
        // loop_for has returned. The first path counts as hop 0, and "/3" is read as 3 by skipping
        // the slash. With 10 hops the chain ends in an answer at /10; with 11, /10 redirects once
        // more and the error names /10.
        m_server.set_handler([this, hops](const RecordedRequest& request) {
            const int n = request.target == "/v1/chat/completions" ? 0 : std::atoi(request.target.c_str() + 1);
            if (n < hops) return StubReply{302, {{"Location", "/" + std::to_string(n + 1)}}, ""};
            return StubReply{200, {}, kOpenAIOk};
        });
    };
    loop_for(10);
    EXPECT_TRUE(client().chat_completion(hello(), "openai", "k", "", std::nullopt));
    loop_for(11);
    const auto reply = client().chat_completion(hello(), "openai", "k", "", std::nullopt);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.message(), "error following redirect for url (" + m_server.origin() + "/10)");
}

TEST(TlsTest, UntrustedCertificateIsRefusedAndATrustedOneWorks) {
    StubHttpServer tls(StubHttpServer::Tls::SelfSigned);
    tls.always_reply({200, {}, kOpenAIOk});
    const std::string base = tls.origin() + "/v1";

    // A client with default settings does not know this certificate, so the connection fails
    // during the handshake. The empty request list below shows that the key never left the client.
    const auto refused = AiClient().chat_completion(hello(), "custom", "k", "", base);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "error sending request for url (" + base + "/chat/completions)");
    EXPECT_TRUE(tls.requests().empty());

    ClientSettings settings;
    // Naming the server's own certificate as the CA file makes the same address acceptable, so the
    // first failure was a matter of trust and not of the server.
    settings.ca_file = tls.certificate_file();
    const auto trusted = AiClient(settings).chat_completion(hello(), "custom", "sk", "", base);
    ASSERT_TRUE(trusted) << trusted.message();
    EXPECT_EQ(trusted.value(), "pong");
    EXPECT_EQ(tls.requests().back().header("Authorization"), "Bearer sk");
}

}  // namespace
}  // namespace core::ai
