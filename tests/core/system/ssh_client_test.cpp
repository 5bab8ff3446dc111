/*
 * Checks how the SSH client is detected and how the keys in .ssh are listed. Detection is tried
 * with scripts standing in for ssh on a temporary PATH, then with the installed client. Listing
 * runs on a temporary home folder filled step by step, and the JSON is compared down to its key
 * order, so reordering fields in the code under test breaks these tests.
 */
#include "core/system/ssh_client.hpp"

#include <gtest/gtest.h>
#include <pwd.h>

#include "core/system/home_dir.hpp"
#include "tests/core/system/test_support.hpp"

using core::Json;
using tessaron_test::ScopedEnv;
using tessaron_test::TempDir;
using tessaron_test::write_file;
using tessaron_test::write_script;

TEST(CheckSshInstallation, FakeClientsOnATemporaryPath) {
    struct Case {
        const char* name;
        std::string script;  // empty: no ssh at all
        Json expected;
    };
    // Declared before the table because the expected answers contain its path.
    TempDir bin;
    // The version is the trimmed stderr text: stdout is ignored and exit status 255 still counts
    // as installed. The octal 377 is byte 0xFF, which is not valid UTF-8 and comes back as U+FFFD,
    // bytes EF BF BD.
    const Case cases[] = {
        {"no client", "",
         {{"installed", false}, {"error", "SSH not found in PATH"}, {"platform", "linux"}}},
        {"version on stderr", "printf 'ignored' ; printf 'OpenSSH_x\\n' >&2\n",
         {{"installed", true}, {"version", "OpenSSH_x"}, {"path", bin / "ssh"}, {"platform", "linux"}}},
        {"non-zero exit", "printf '  broken client\\r\\n' >&2; exit 255\n",
         {{"installed", true}, {"version", "broken client"}, {"path", bin / "ssh"}, {"platform", "linux"}}},
        {"invalid UTF-8 on stderr", "printf 'v\\377' >&2\n",
         {{"installed", true}, {"version", "v\xEF\xBF\xBD"}, {"path", bin / "ssh"}, {"platform", "linux"}}},
    };
    ScopedEnv path("PATH", bin.path());
    for (const auto& c : cases) {
        // Clears the previous case's script, so that a case with an empty script really has no ssh
        // on PATH.
        std::filesystem::remove(bin / "ssh");
        if (!c.script.empty()) write_script(bin / "ssh", c.script);
        const Json status = core::system::check_ssh_installation();
        EXPECT_EQ(status, c.expected) << c.name;
        // Key order is part of the answer's shape.
        EXPECT_EQ(status.dump(), c.expected.dump()) << c.name;
    }
}

// Needs an OpenSSH client on the PATH of the machine that runs the tests.
TEST(CheckSshInstallation, RealClient) {
    const Json status = core::system::check_ssh_installation();
    ASSERT_EQ(status["installed"], true) << status.dump();
    EXPECT_EQ(status["version"].get<std::string>().rfind("OpenSSH_", 0), 0u) << status.dump();
    const auto path = status["path"].get<std::string>();
    EXPECT_EQ(path.substr(path.size() - 4), "/ssh");
    EXPECT_FALSE(status.contains("error"));
}

// SetUp leaves .ssh out on purpose for the test of a missing folder; the others call make_ssh_dir
// before put. TearDown drops the provider, which captures this fixture, while m_home still exists.
class CheckSshKeys : public ::testing::Test {
protected:
    void SetUp() override {
        core::system::set_home_dir_provider([this] { return std::optional<std::string>(m_home.path()); });
    }
    void TearDown() override { core::system::set_home_dir_provider(nullptr); }
    std::string ssh_dir() const { return m_home / ".ssh"; }
    void make_ssh_dir() const { std::filesystem::create_directory(ssh_dir()); }
    void put(const std::string& name, const std::string& text) const { write_file(ssh_dir() + "/" + name, text); }

    TempDir m_home;
};

// A missing folder is an ordinary empty answer, not an error, and still names where .ssh would be.
TEST_F(CheckSshKeys, NoSshFolder) {
    auto list = core::system::check_ssh_keys();
    ASSERT_TRUE(list) << list.message();
    EXPECT_EQ(list->dump(), Json({{"hasKeys", false}, {"keys", Json::array()}, {"sshDir", ssh_dir()}}).dump());
}

TEST_F(CheckSshKeys, FixtureTable) {
    make_ssh_dir();
    put("id_rsa.pub", "ssh-rsa ORPHAN\n");  // no private id_rsa: not listed yet
    put("id_ed25519", "private");             // no .pub
    put("id_ecdsa", "private");
    put("id_ecdsa.pub", "ecdsa-sha2 \xFF\xFE bad\n");  // not UTF-8

    auto list = core::system::check_ssh_keys();
    ASSERT_TRUE(list) << list.message();
    // The private file decides whether a key is listed: the lone id_rsa.pub adds no entry, while
    // id_ed25519 is listed without its .pub.
    ASSERT_EQ((*list)["keys"].size(), 2u) << list->dump();
    const Json& ed = (*list)["keys"][0];
    EXPECT_EQ(ed["type"], "id_ed25519");
    EXPECT_EQ(ed["path"], ssh_dir() + "/id_ed25519");
    EXPECT_EQ(ed["privateKeyPath"], ssh_dir() + "/id_ed25519");
    // The public path is given even though no such file exists; hasPublicKey tells the difference.
    EXPECT_EQ(ed["publicKeyPath"], ssh_dir() + "/id_ed25519.pub");
    EXPECT_EQ(ed["hasPublicKey"], false);
    EXPECT_EQ(ed["publicKeyContent"], "");
    EXPECT_EQ(ed["size"], "256 bits");
    const Json& ec = (*list)["keys"][1];
    EXPECT_EQ(ec["type"], "id_ecdsa");
    // The .pub is there, but text that is not UTF-8 counts as no public key.
    EXPECT_EQ(ec["hasPublicKey"], false);
    EXPECT_EQ(ec["size"], "4096 bits");
    EXPECT_EQ((*list)["hasKeys"], true);

    // All three pairs, with a folder standing in for id_rsa and a .pub that is
    // a folder (cannot be read as text).
    put("id_ed25519.pub", "ssh-ed25519 AAAA me@host\n");
    // The leading tab and the final CR LF must be gone from publicKeyContent below.
    put("id_ecdsa.pub", "\tecdsa-sha2-nistp256 BBBB\r\n");
    std::filesystem::create_directory(ssh_dir() + "/id_rsa");
    // The orphan file from the first round has to go before a folder can take its name.
    std::filesystem::remove(ssh_dir() + "/id_rsa.pub");
    std::filesystem::create_directory(ssh_dir() + "/id_rsa.pub");
    list = core::system::check_ssh_keys();
    ASSERT_TRUE(list) << list.message();
    const Json& keys = (*list)["keys"];
    ASSERT_EQ(keys.size(), 3u);
    // Entries come in this fixed order, neither alphabetical nor the order in which the files were
    // made.
    const char* types[] = {"id_ed25519", "id_rsa", "id_ecdsa"};
    const char* sizes[] = {"256 bits", "4096 bits", "4096 bits"};
    const bool has_public[] = {true, false, true};
    const char* contents[] = {"ssh-ed25519 AAAA me@host", "", "ecdsa-sha2-nistp256 BBBB"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(keys[i]["type"], types[i]);
        EXPECT_EQ(keys[i]["size"], sizes[i]);
        EXPECT_EQ(keys[i]["hasPublicKey"], has_public[i]) << types[i];
        EXPECT_EQ(keys[i]["publicKeyContent"], contents[i]);
        const std::string created = keys[i]["created"];
        ASSERT_FALSE(created.empty());
        // created is text in milliseconds, so dividing by 1000 gives seconds to compare with the
        // clock; five seconds of slack allow for a slow run.
        EXPECT_LE(std::llabs(std::stoll(created) / 1000 - static_cast<long long>(std::time(nullptr))), 5);
    }
    const std::vector<std::string> key_order{"type", "path", "privateKeyPath", "publicKeyPath",
                                             "hasPublicKey", "publicKeyContent", "size", "created"};
    std::vector<std::string> order;
    for (const auto& item : keys[0].items()) order.push_back(item.key());
    EXPECT_EQ(order, key_order);
}

TEST_F(CheckSshKeys, NoHomeDirectory) {
    core::system::set_home_dir_provider([] { return std::optional<std::string>(); });
    auto list = core::system::check_ssh_keys();
    ASSERT_FALSE(list);
    EXPECT_EQ(list.message(), "Could not find home directory");
}

// Runs without the fixture and so with no provider set, which relies on the fixtures' TearDown
// having reset it.
TEST(HomeDir, ComesFromThePasswdEntryNotHome) {
    ScopedEnv home("HOME", "/nonexistent-home");
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(core::system::home_dir(), std::string(pw->pw_dir));
    auto list = core::system::check_ssh_keys();
    ASSERT_TRUE(list) << list.message();
    // This reads the real user's .ssh, whose contents vary, so only the folder's path is checked.
    EXPECT_EQ((*list)["sshDir"], std::string(pw->pw_dir) + "/.ssh");
}
