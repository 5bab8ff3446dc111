/*
 * Exercises SSH key generation from the arguments that reach ssh-keygen to the JSON that comes
 * back. The fixture points the home directory at a temporary folder, and most tests put a script
 * called ssh-keygen on PATH that logs its arguments and writes a fixed key pair. Because that log
 * appears only when the script runs, its absence shows that a request was turned down before a
 * process started. The last test uses the real ssh-keygen and so needs one installed.
 */
#include "core/system/key_generation.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "core/system/home_dir.hpp"
#include "tests/core/system/test_support.hpp"

using core::Json;
using tessaron_test::read_file;
using tessaron_test::read_lines;
using tessaron_test::ScopedEnv;
using tessaron_test::TempDir;

namespace {

// The mask drops the file-type bits, so a folder whose st_mode is 040700 compares equal to 0700.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// The home provider is process-wide and captures this fixture, so TearDown has to reset it: gtest
// calls TearDown before the members are destroyed, and no later test can then reach a deleted
// m_home.
class GenerateSshKey : public ::testing::Test {
protected:
    void SetUp() override {
        core::system::set_home_dir_provider([this] { return std::optional<std::string>(m_home.path()); });
    }
    void TearDown() override { core::system::set_home_dir_provider(nullptr); }

    // A fake generator on a PATH of its own: logs argv one per line, then
    // writes the two key files the way ssh-keygen names them.
    std::unique_ptr<ScopedEnv> use_fake_keygen() {
        // At each shift the loop looks for -f and keeps the word after it as the key path. The log
        // is truncated per run, so it describes the latest call only, and an empty last argument
        // (from -N "") survives as an empty line.
        tessaron_test::write_script(m_bin / "ssh-keygen",
                                    "printf '%s\\n' \"$@\" > '" + log() + "'\n"
                                    "while [ $# -gt 0 ]; do [ \"$1\" = -f ] && f=$2; shift; done\n"
                                    "printf 'PRIVATE\\n' > \"$f\"; printf 'ssh-fake AAAA c\\n' > \"$f.pub\"\n");
        // PATH holds nothing but m_bin, so the script must stick to shell built-ins. The caller
        // has to keep the returned guard in a variable; dropping it would restore the old PATH at
        // once.
        return std::make_unique<ScopedEnv>("PATH", m_bin.path());
    }
    std::string log() const { return m_bin / "argv.log"; }
    std::string ssh_dir() const { return m_home / ".ssh"; }

    TempDir m_home;
    TempDir m_bin;
};

}  // namespace

TEST_F(GenerateSshKey, ArgumentTableWithAFakeGenerator) {
    auto path = use_fake_keygen();
    const std::string comment = core::system::default_key_comment();
    ASSERT_EQ(comment.rfind("tessaron@", 0), 0u);
    struct Case {
        std::string type;
        std::optional<std::string> email;
        std::vector<std::string> extra;  // between the type and "-C"
        std::string comment;
        std::string size;
    };
    // The size text does not follow from -b: ecdsa and "RSA" get no -b yet still report 4096 bits.
    const Case cases[] = {
        {"rsa", std::nullopt, {"-b", "4096"}, comment, "4096 bits"},
        {"ed25519", "a@b", {}, "a@b", "256 bits"},
        {"ecdsa", std::nullopt, {}, comment, "4096 bits"},
        {"RSA", "", {}, "", "4096 bits"},  // "" counts as given; only exact "rsa" gets -b
    };
    for (const auto& c : cases) {
        // Removing .ssh makes the 0700 check below cover a folder freshly created in each case.
        std::filesystem::remove_all(ssh_dir());
        auto key = core::system::generate_ssh_key(c.type, c.email);
        ASSERT_TRUE(key) << key.message();
        const std::string key_path = ssh_dir() + "/id_" + c.type;
        std::vector<std::string> argv{"-t", c.type};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        argv.insert(argv.end(), {"-C", c.comment, "-f", key_path, "-N", ""});
        EXPECT_EQ(read_lines(log()), argv) << c.type;
        EXPECT_EQ((*key)["success"], true);
        EXPECT_EQ((*key)["type"], "id_" + c.type);
        EXPECT_EQ((*key)["size"], c.size);
        EXPECT_EQ((*key)["keyPath"], key_path);
        EXPECT_EQ((*key)["path"], key_path);
        EXPECT_EQ((*key)["privateKeyPath"], key_path);
        EXPECT_EQ((*key)["publicKeyPath"], key_path + ".pub");
        // The newline is kept here, whereas check_ssh_keys returns the key text trimmed.
        EXPECT_EQ((*key)["publicKey"], "ssh-fake AAAA c\n");
        EXPECT_EQ((*key)["publicKeyContent"], "ssh-fake AAAA c\n");
        EXPECT_TRUE(std::regex_match((*key)["created"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
            << (*key)["created"];
        EXPECT_EQ(mode_of(ssh_dir()), 0700u);
    }
}

TEST_F(GenerateSshKey, ExistingKeyIsRefusedAndTheGeneratorNotRun) {
    auto path = use_fake_keygen();
    std::filesystem::create_directory(ssh_dir());
    tessaron_test::write_file(ssh_dir() + "/id_ed25519", "MINE");
    auto key = core::system::generate_ssh_key("ed25519", std::nullopt);
    ASSERT_TRUE(key) << key.message();
    // Refusal is an ok result with success false, not an error. Only the private file exists here,
    // so that alone is enough to refuse.
    EXPECT_EQ(key->dump(), Json({{"success", false},
                                 {"error", "Key already exists at " + ssh_dir() + "/id_ed25519"}})
                               .dump());
    EXPECT_FALSE(std::filesystem::exists(log()));
    EXPECT_EQ(read_file(ssh_dir() + "/id_ed25519"), "MINE");
}

TEST_F(GenerateSshKey, StartAndInputFailures) {
    {
        // m_bin is still empty, as use_fake_keygen has not run yet; the guard ends with this
        // block.
        ScopedEnv empty_path("PATH", m_bin.path());  // no ssh-keygen there
        auto key = core::system::generate_ssh_key("ed25519", std::nullopt);
        ASSERT_FALSE(key);
        EXPECT_EQ(key.message(), "program not found");
    }
    auto path = use_fake_keygen();
    // A slash would add folders to the id_<type> path. The explicit length 4 keeps the NUL inside
    // the string; without it the type would be just "ed".
    for (const std::string& type : {std::string("../../tmp/x"), std::string("a/b"), std::string("ed\0x", 4)}) {
        auto key = core::system::generate_ssh_key(type, std::nullopt);
        ASSERT_FALSE(key) << type;
        EXPECT_NE(key.message().find("Invalid key type"), std::string::npos);
    }
    auto key = core::system::generate_ssh_key("ed25519", std::string("a\0b", 3));
    ASSERT_FALSE(key);
    // One check covers the three bad types and the bad comment: none of them started the
    // generator.
    EXPECT_FALSE(std::filesystem::exists(log()));

    // .ssh cannot be made: a file is in its place.
    std::filesystem::remove_all(ssh_dir());
    tessaron_test::write_file(ssh_dir(), "not a folder");
    key = core::system::generate_ssh_key("ed25519", std::nullopt);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.message(), "File exists (os error 17)");

    core::system::set_home_dir_provider([] { return std::optional<std::string>(); });
    key = core::system::generate_ssh_key("ed25519", std::nullopt);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.message(), "Could not find home directory");
}

TEST_F(GenerateSshKey, RealGenerator) {
    // A missing .ssh (and a missing parent) is created first.
    core::system::set_home_dir_provider([this] { return std::optional<std::string>(m_home / "deeper/home"); });
    const std::string dir = m_home / "deeper/home/.ssh";
    for (const std::string type : {"ed25519", "rsa"}) {
        auto key = core::system::generate_ssh_key(type, "me@example.test");
        ASSERT_TRUE(key) << key.message();
        ASSERT_EQ((*key)["success"], true) << key->dump();
        const std::string key_path = dir + "/id_" + type;
        EXPECT_EQ(mode_of(key_path), 0600u);
        const std::string pub = (*key)["publicKey"];
        EXPECT_EQ(pub, read_file(key_path + ".pub"));
        EXPECT_EQ(pub.back(), '\n');
        EXPECT_NE(pub.find(" me@example.test"), std::string::npos);
    }
    EXPECT_EQ(mode_of(dir), 0700u);

    // A generator that runs and fails gives an ok result with success false and its stderr
    // untrimmed, "\r\n" included. Bad input or a failed start gives an error instead.
    auto bogus = core::system::generate_ssh_key("bogus", std::nullopt);
    ASSERT_TRUE(bogus) << bogus.message();
    EXPECT_EQ(bogus->dump(), Json({{"success", false}, {"error", "unknown key type bogus\r\n"}}).dump());
}
