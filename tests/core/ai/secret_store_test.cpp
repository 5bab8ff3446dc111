// Protected storage through a real Secret Service. The SecretStoreWithKeyring
// cases run inside keyring_fixture.sh (a private session bus with an unlocked
// gnome-keyring); SecretStoreWithoutBus runs inside no_bus.sh (no bus at all).
#include <gtest/gtest.h>

#include "core/keystore/secret_store.hpp"

namespace core::keystore {
namespace {

TEST(SecretStoreWithKeyring, StoreReadReplaceDelete) {
    const std::string key = "sk-proj-\xc3\xa9 with blanks and \"quotes\"";
    ASSERT_TRUE(store_api_key("1700000000001", key).is_ok());
    auto read = read_api_key("1700000000001");
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(read.value(), key);

    // Storing again replaces the key; other credentials keep theirs.
    ASSERT_TRUE(store_api_key("1700000000002", "other").is_ok());
    ASSERT_TRUE(store_api_key("1700000000001", "rotated").is_ok());
    EXPECT_EQ(read_api_key("1700000000001").value(), "rotated");
    EXPECT_EQ(read_api_key("1700000000002").value(), "other");

    ASSERT_TRUE(delete_api_key("1700000000001").is_ok());
    read = read_api_key("1700000000001");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.message(), "read API key of credential \"1700000000001\": no key is stored");
    EXPECT_EQ(read_api_key("1700000000002").value(), "other");

    // Deleting what is already gone succeeds.
    EXPECT_TRUE(delete_api_key("1700000000001").is_ok());
    EXPECT_TRUE(delete_api_key("1700000000002").is_ok());
}

TEST(SecretStoreWithKeyring, RefusesInputThatWouldBeStoredWrongly) {
    const auto truncated = store_api_key("7", std::string("sk-a\0b", 6));
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.message(), "store API key of credential \"7\": the key contains a NUL byte");
    EXPECT_FALSE(read_api_key("7"));
    EXPECT_FALSE(store_api_key("", "k"));
}

TEST(SecretStoreWithoutBus, FailsAtOnceWithAClearText) {
    const auto stored = store_api_key("42", "sk-must-not-leak");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.message().rfind("store API key of credential \"42\": no Secret Service is reachable (", 0), 0u)
        << stored.message();
    EXPECT_EQ(stored.message().find("sk-must-not-leak"), std::string::npos);
    const auto read = read_api_key("42");
    ASSERT_FALSE(read);
    EXPECT_NE(read.message().find("no Secret Service is reachable"), std::string::npos);
    EXPECT_FALSE(delete_api_key("42"));
}

}  // namespace
}  // namespace core::keystore
