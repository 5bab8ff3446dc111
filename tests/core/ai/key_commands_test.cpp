// The three key commands as the page reaches them, through the dispatcher,
// against the fixture's Secret Service.
#include <gtest/gtest.h>

#include "tests/core/ai/dispatch_call.hpp"

namespace {

using core::Json;
using tests::dispatch_and_wait;

TEST(SecretStoreWithKeyring, KeyCommandsRoundTrip) {
    auto outcome = dispatch_and_wait("ai_store_key", Json{{"credentialId", "1718000000000"}, {"key", "sk-live-1"}});
    ASSERT_TRUE(outcome.ok) << outcome.text;
    EXPECT_EQ(outcome.text, "null");

    outcome = dispatch_and_wait("ai_read_key", Json{{"credentialId", "1718000000000"}});
    ASSERT_TRUE(outcome.ok) << outcome.text;
    EXPECT_EQ(outcome.text, R"("sk-live-1")");

    outcome = dispatch_and_wait("ai_delete_key", Json{{"credentialId", "1718000000000"}});
    ASSERT_TRUE(outcome.ok) << outcome.text;
    EXPECT_EQ(outcome.text, "null");

    outcome = dispatch_and_wait("ai_read_key", Json{{"credentialId", "1718000000000"}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, "read API key of credential \"1718000000000\": no key is stored");
}

TEST(SecretStoreWithKeyring, ErrorsQuoteAtMost200CharactersOfTheId) {
    const std::string huge(10'000'000, 'c');
    const auto outcome = dispatch_and_wait("ai_read_key", Json{{"credentialId", huge}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, "read API key of credential \"" + std::string(200, 'c') + "...\": no key is stored");
}

TEST(SecretStoreWithKeyring, KeyCommandsCheckTheirArguments) {
    // A number where the page should send the id as text is refused before
    // anything reaches the keyring.
    const auto outcome = dispatch_and_wait("ai_store_key", Json{{"credentialId", 17}, {"key", "k"}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.text.find("credentialId"), std::string::npos) << outcome.text;
}

}  // namespace
