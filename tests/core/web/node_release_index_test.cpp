// The release index fetch against a loopback HTTPS server with a throw-away
// certificate: the index arrives as a JSON array; every other reply, an
// untrusted or plain-HTTP server, a stalled or oversized reply fails with a
// message naming the address and the cause.

#include <gtest/gtest.h>

#include <string>

#include "core/web/node_release_index.hpp"
#include "stub_http_server.hpp"

namespace {

using core::web::ReleaseIndexSource;
using tests::StubHttpServer;
using tests::StubReply;

// The lts field is a name in one entry and false in the other, so a reader cannot assume a string.
// It is also the body of the 503 case, where a good list must not hide a bad status.
const std::string kIndex =
    R"([{"version":"v22.12.0","lts":"Jod","security":false},{"version":"v23.4.0","lts":false}])";

// Trusts the stub's own certificate through ca_file, without which the HTTPS fetch fails. Tests
// change the returned copy to alter one limit at a time.
ReleaseIndexSource source_for(const StubHttpServer& server, long timeout_ms = 5000) {
    ReleaseIndexSource source;
    source.url = server.origin() + "/dist/index.json";
    source.limits.timeout_ms = timeout_ms;
    source.limits.ca_file = server.certificate_file();
    return source;
}

TEST(NodeReleaseIndex, FetchesTheIndexAsAJsonArrayOverVerifiedHttps) {
    StubHttpServer server(StubHttpServer::Tls::SelfSigned);
    server.always_reply(StubReply{200, {{"Content-Type", "application/json"}}, kIndex});
    auto index = core::web::fetch_release_index(source_for(server));
    ASSERT_TRUE(index.is_ok()) << index.message();
    ASSERT_TRUE(index->is_array());
    ASSERT_EQ(index->size(), 2u);
    EXPECT_EQ((*index)[0]["lts"], "Jod");
    // Exactly one request: neither a retry nor a second fetch.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/dist/index.json");
}

TEST(NodeReleaseIndex, FailsWithTheAddressAndTheCause) {
    struct Case {
        const char* name;
        StubReply reply;
        std::size_t max_bytes;
        std::string cause;
    };
    // The cap is 1 MiB except in the last case. There the body is valid JSON, 5000 spaces and then
    // "[]", so its 5002 bytes against 4096 are the sole reason to fail.
    const Case cases[] = {
        {"error status", {404, {}, "not here"}, 1 << 20, "HTTP status 404"},
        {"server error", {503, {}, kIndex}, 1 << 20, "HTTP status 503"},
        {"not JSON", {200, {}, "<html>maintenance</html>"}, 1 << 20, "the reply is not JSON"},
        {"JSON but not a list", {200, {}, R"({"version":"v1.0.0"})"}, 1 << 20, "the reply is not a list of releases"},
        {"larger than the cap", {200, {}, std::string(5000, ' ') + "[]"}, 4096, "reply larger than 4096 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so no reply carries over from the one before.
        StubHttpServer server(StubHttpServer::Tls::SelfSigned);
        server.always_reply(c.reply);
        auto source = source_for(server);
        source.limits.max_bytes = c.max_bytes;
        auto index = core::web::fetch_release_index(source);
        ASSERT_FALSE(index.is_ok());
        // The address must appear in quotes, and the cause is searched for separately, so the
        // wording around them may change.
        EXPECT_NE(index.message().find("\"" + source.url + "\""), std::string::npos) << index.message();
        EXPECT_NE(index.message().find(c.cause), std::string::npos) << index.message();
    }
}

TEST(NodeReleaseIndex, RefusesPlainHttpAndUntrustedCertificatesWithoutReadingAReply) {
    StubHttpServer plain;
    plain.always_reply(StubReply{200, {}, kIndex});
    ReleaseIndexSource http;
    http.url = plain.origin() + "/dist/index.json";
    auto refused = core::web::fetch_release_index(http);
    ASSERT_FALSE(refused.is_ok());
    EXPECT_NE(refused.message().find("only https://"), std::string::npos) << refused.message();
    // No request arrived, so the scheme was refused before anything was asked of the server.
    EXPECT_TRUE(plain.requests().empty());

    StubHttpServer tls(StubHttpServer::Tls::SelfSigned);
    tls.always_reply(StubReply{200, {}, kIndex});
    auto untrusted_source = source_for(tls);
    untrusted_source.limits.ca_file.clear();  // the system store does not know the throw-away certificate
    auto untrusted = core::web::fetch_release_index(untrusted_source);
    ASSERT_FALSE(untrusted.is_ok());
    // The certificate is rejected during the TLS handshake, before the client sends a request, so
    // the stub has none on record.
    EXPECT_TRUE(tls.requests().empty());
}

TEST(NodeReleaseIndex, AStalledServerEndsAtTheTimeOut) {
    StubHttpServer server(StubHttpServer::Tls::SelfSigned);
    StubReply slow{200, {}, kIndex};
    // The delay is ten times the 300 ms limit, so the reply cannot arrive in time even on a slow
    // machine. The message must quote the limit that was set.
    slow.delay_before_head_ms = 3000;
    server.always_reply(slow);
    auto index = core::web::fetch_release_index(source_for(server, 300));
    ASSERT_FALSE(index.is_ok());
    EXPECT_NE(index.message().find("timed out after 300 ms"), std::string::npos) << index.message();
}

TEST(NodeReleaseIndex, TheShippedSourceIsTheProjectsHttpsIndex) {
    ::unsetenv("TESSARON_NODE_RELEASE_INDEX_URL");
    ::unsetenv("TESSARON_NODE_RELEASE_INDEX_CA");
    // Both variables are cleared first, so values from the caller's shell cannot change what is
    // read here.
    auto source = core::web::release_index_source();
    EXPECT_EQ(source.url, "https://nodejs.org/dist/index.json");
    EXPECT_EQ(source.limits.timeout_ms, 15000);
    // An empty ca_file leaves the check to the system's certificate store, as in the untrusted
    // case above.
    EXPECT_TRUE(source.limits.ca_file.empty());
}

}  // namespace
