// connect_and_authenticate against a real sshd: every authentication road and
// its error text, host-key trust on first use, changed, revoked and
// system-wide known keys, and connection failures.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "core/ssh/connection.hpp"
#include "tests/core/ssh/ssh_test_support.hpp"

namespace sshtest {
namespace {

using core::ssh::connect_and_authenticate;

// Copies a private key (without its .pub) into the client home.
fs::path copy_key(const fs::path& key, const fs::path& to, bool with_pub) {
    // The parent may not exist yet, as with keys/ or .ssh in a new client home. create_directories
    // does nothing when the directory is already there.
    fs::create_directories(to.parent_path());
    // Cases in one test can share a target name (both RSA cases do), so without overwrite_existing
    // the second copy would throw.
    fs::copy_file(key, to, fs::copy_options::overwrite_existing);
    // copy_file carries over the mode of the source, so the mode is then replaced with 0600, read
    // and write for the owner alone.
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    // The suffix is added to the whole name, so id_rsa pairs with id_rsa.pub.
    if (with_pub) fs::copy_file(key.string() + ".pub", to.string() + ".pub", fs::copy_options::overwrite_existing);
    return to;
}

// Adds nothing to SshTest and only groups the tests that share its server, client home and
// known_hosts file. The tests further down that need an sshd with chosen host keys, or none at
// all, use plain TEST and set up their own surroundings.
class ConnectTest : public SshTest {};

// Each case copies a server key into the client home under its own file name and logs in with that
// path alone. The cases without a .pub require the public half to be derived from the private
// file.
TEST_F(ConnectTest, KeyFileRoadsAuthenticateAndReturnTheGivenPath) {
    struct Case {
        const char* name;
        fs::path key;
        bool with_pub;
    };
    for (const Case& c : {Case{"ed25519 with .pub", server()->key_ed25519(), true},
                          Case{"ecdsa, public key derived", server()->key_ecdsa(), false},
                          Case{"rsa (rsa-sha2 signatures)", server()->key_rsa(), false},
                          Case{"rsa with .pub", server()->key_rsa(), true}}) {
        SCOPED_TRACE(c.name);
        const fs::path key = copy_key(c.key, home() / "keys" / c.key.filename(), c.with_pub);
        // Makes sure that no .pub lies beside the key, whatever was in the directory before, since
        // one would hide a failure to derive the public key. Removing a file that does not exist
        // is no error.
        if (!c.with_pub) fs::remove(key.string() + ".pub");
        ConsoleCapture console;
        auto result = connect_and_authenticate(key_config(key));
        ASSERT_TRUE(result.is_ok()) << result.message();
        // The path comes back as the same string that was configured, which lets a caller tell the
        // key file road from the password and agent roads, where key_path is empty.
        EXPECT_EQ(result.value().key_path, key.string());
        EXPECT_TRUE(console.lines().empty()) << console.joined();  // the key road prints nothing
    }
}

// A link that vanishes while idle must fail, not look alive for ever.
TEST_F(ConnectTest, TheSocketHasTcpKeepaliveOn) {
    // Any road would do here, as the options belong to the TCP socket below the SSH session. They
    // are read back from the kernel through the connection's own descriptor.
    auto result = connect_and_authenticate(key_config(server()->key_ed25519()));
    ASSERT_TRUE(result.is_ok()) << result.message();
    const int fd = result.value().connection->socket_fd();
    int on = 0, idle = 0;
    socklen_t len = sizeof on;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
    EXPECT_EQ(on, 1);
    // getsockopt uses len both as the size of the buffer and as the size of the answer, so it is
    // set again before the second call.
    len = sizeof idle;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len), 0);
    // TCP_KEEPIDLE counts seconds: the first probe goes out after 15 s without traffic.
    EXPECT_EQ(idle, 15);
}

// A configured key file is the only road tried. The second case shows it best: the password alone
// would log in, yet the rejected key still decides the result.
TEST_F(ConnectTest, KeyFileFailuresNameThePathAndTryNoOtherRoad) {
    // A well-formed key that the server does not authorise, so the failure comes from the server's
    // answer and not from reading the file.
    const fs::path stray = make_stray_key(home() / "stray");
    struct Case {
        const char* name;
        std::string key;
        std::optional<std::string> password;
        std::string expected_prefix;
    };
    // The first two prefixes fix the error code, because the server rejected a readable key. The
    // last two stop at "[Session(", so they check the path and the kind of error but leave the
    // code open.
    for (const Case& c :
         {Case{"unknown key", stray.string(), std::nullopt,
               "Key File Authentication failed (" + stray.string() + "): [Session(-18)] "},
          Case{"unknown key with the right password", stray.string(), server()->password(),
               "Key File Authentication failed (" + stray.string() + "): [Session(-18)] "},
          Case{"empty path", "", std::nullopt, "Key File Authentication failed (): [Session("},
          Case{"missing file", "/nonexistent/id_x", std::nullopt,
               "Key File Authentication failed (/nonexistent/id_x): [Session("}}) {
        SCOPED_TRACE(c.name);
        auto config = key_config(c.key);
        config.password = c.password;
        ConsoleCapture console;
        auto result = connect_and_authenticate(config);
        ASSERT_FALSE(result.is_ok());
        // rfind with position 0 can match only at index 0, so a result of 0 means "starts with". A
        // prefix found later in the text gives npos and fails. The other message checks use the
        // same idiom.
        EXPECT_EQ(result.message().rfind(c.expected_prefix, 0), 0u) << result.message();
        EXPECT_EQ(console.count_containing("[Auth]"), 0u) << "the agent must not be tried";
    }
}

// A password login reports no key path. Both wrong passwords must give the same error, so an empty
// string counts as a password to be tried and not as "no password set".
TEST_F(ConnectTest, PasswordRoad) {
    auto ok = connect_and_authenticate(password_config(server()->password()));
    ASSERT_TRUE(ok.is_ok()) << ok.message();
    EXPECT_FALSE(ok.value().key_path.has_value());

    for (const std::string& wrong : {std::string("wrong"), std::string("")}) {
        auto failed = connect_and_authenticate(password_config(wrong));
        ASSERT_FALSE(failed.is_ok());
        EXPECT_EQ(failed.message().rfind("Password Authentication failed: [Session(-18)] ", 0), 0u)
            << failed.message();
    }
}

// The whole console output is compared, so an extra line, such as a fallback to key files after
// the agent has succeeded, fails the test as well.
TEST_F(ConnectTest, AgentRoadOffersTheAgentsFirstIdentity) {
    ConsoleCapture console;
    auto result = connect_and_authenticate(agent_config());
    ASSERT_TRUE(result.is_ok()) << result.message();
    EXPECT_FALSE(result.value().key_path.has_value());
    // The check mark is written as its UTF-8 bytes. A hex escape takes in every hex digit that
    // follows it, so the space after \x93 is what ends it here.
    const std::vector<std::string> expected = {
        "[Auth] Attempting SSH agent authentication for user: " + server()->user(),
        "[Auth] \xE2\x9C\x93 SSH agent authentication succeeded"};
    EXPECT_EQ(console.lines(), expected);
}

// Walks the whole fallback chain: the agent fails, the first default key is rejected, and the next
// one logs in. A rejected default key does not end the search, unlike a key file named in the
// configuration.
TEST_F(ConnectTest, AgentFailureFallsBackToDefaultKeysInOrder) {
    // No agent at all; id_rsa is rejected (not authorised), id_ed25519 works.
    ::setenv("SSH_AUTH_SOCK", (home() / "no-agent.sock").c_str(), 1);
    const fs::path ssh_dir = home() / ".ssh";
    // The stray pair is made outside .ssh and only its private half is copied in, so the fallback
    // finds a readable id_rsa that the server then refuses.
    copy_key(make_stray_key(home() / "stray", "rsa"), ssh_dir / "id_rsa", false);
    copy_key(server()->key_ed25519(), ssh_dir / "id_ed25519", false);
    ConsoleCapture console;
    auto result = connect_and_authenticate(agent_config());
    ASSERT_TRUE(result.is_ok()) << result.message();
    // With a default key the path that worked is returned, although the configuration named none.
    EXPECT_EQ(result.value().key_path, (ssh_dir / "id_ed25519").string());
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 7u) << console.joined();
    EXPECT_EQ(lines[1].rfind("[Auth] \xE2\x9C\x97 SSH agent authentication failed: Agent: [Session(", 0), 0u);
    EXPECT_EQ(lines[2], "[Auth] Falling back to key file authentication...");
    EXPECT_EQ(lines[3], "[Auth] Trying key file: " + (ssh_dir / "id_rsa").string());
    EXPECT_EQ(lines[4].rfind("[Auth] \xE2\x9C\x97 Key file id_rsa failed: [Session(-18)] ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], "[Auth] Trying key file: " + (ssh_dir / "id_ed25519").string());
    EXPECT_EQ(lines[6], "[Auth] \xE2\x9C\x93 Key file authentication succeeded with: id_ed25519");
}

// Every road fails here, and the test fixes which failures reach the returned error. Default keys
// that do not exist are only reported on the console, while a missing home directory becomes an
// entry of its own.
TEST_F(ConnectTest, NoAuthMethodSucceededListsOnlyAgentAndHomeErrors) {
    // An agent without identities, run by the test and stopped by PID.
    const fs::path sock = home() / "empty-agent.sock";
    // ssh-agent puts itself in the background and prints shell code such as "SSH_AGENT_PID=4711;
    // export SSH_AGENT_PID;". The sed expression cuts that down to "4711", and to nothing if the
    // agent did not start.
    const std::string pid = run_shell("ssh-agent -a '" + sock.string() +
                                      "' </dev/null 2>/dev/null | sed -n 's/^SSH_AGENT_PID=\\([0-9]*\\).*/\\1/p'");
    // Must come before StopAgent is created: std::stoi throws on an empty string, and an exception
    // leaving a destructor ends the program.
    ASSERT_FALSE(pid.empty());
    // A destructor stops the agent on every way out of the test, including the early return of a
    // failed ASSERT in the loop.
    struct StopAgent {
        std::string pid;
        ~StopAgent() { ::kill(std::stoi(pid), SIGTERM); }
    } stop{pid};

    struct Case {
        const char* name;
        std::string auth_sock;
        bool has_home;
        std::string expected;  // the error after the agent entry's text
    };
    for (const Case& c : {Case{"empty agent, no keys", sock.string(), true,
                               "No Auth method succeeded. Errors: [\"Agent: no identities found in the ssh agent\"]"},
                          Case{"empty agent, no home", sock.string(), false,
                               "No Auth method succeeded. Errors: [\"Agent: no identities found in the ssh agent\", "
                               "\"Home dir not found\"]"}}) {
        SCOPED_TRACE(c.name);
        ::setenv("SSH_AUTH_SOCK", c.auth_sock.c_str(), 1);
        // Taken while the home is still set and captured by value below. The host key check thus
        // keeps its file when the home is gone, and the error that comes back is about
        // authentication alone.
        const fs::path kh = known_hosts();
        if (!c.has_home) {
            // An empty optional stands for "no home directory". It takes away the default keys, so
            // the expected text gains its second entry.
            core::ssh::set_home_dir_provider([] { return std::optional<fs::path>(); });
            core::ssh::set_known_hosts_provider([kh] { return std::optional<fs::path>(kh); });
        }
        ConsoleCapture console;
        auto result = connect_and_authenticate(agent_config());
        ASSERT_FALSE(result.is_ok());
        EXPECT_EQ(result.message(), c.expected);
        // With a home, four default key names are looked up and each is reported as missing.
        // Without one there is no directory to look in, so the count is 0.
        EXPECT_EQ(console.count_containing("[Auth] Key file not found: "), c.has_home ? 4u : 0u) << console.joined();
        if (c.has_home) {
            // The count of four does not say which names were tried; this checks that id_dsa is
            // one of them.
            EXPECT_EQ(console.count_containing("Key file not found: " + (home() / ".ssh" / "id_dsa").string()), 1u);
        }
        // Sets the home again after the case that took it away.
        use_home(home());
    }
}

// The steps build on one another: the first connect records the host, the second must find that
// record, and the restart then makes the same record contradict the server. The text saved after
// the first connect is the reference for both later checks.
TEST_F(ConnectTest, UnknownHostIsRecordedThenTrustedAndAChangedKeyIsRefused) {
    const auto config = key_config(server()->key_ed25519());
    ASSERT_TRUE(connect_and_authenticate(config).is_ok());
    const std::string recorded = read_file(known_hosts());
    const std::string name = "[127.0.0.1]:" + std::to_string(server()->port());
    EXPECT_EQ(recorded.rfind(name + " ssh-ed25519 ", 0), 0u) << recorded;
    // One newline means one complete line, so the next entry can be appended directly.
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '\n'), 1);
    // The mask keeps only the permission bits for comparison. The file must be 0600 and, below,
    // its directory 0700.
    EXPECT_EQ(fs::status(known_hosts()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(known_hosts().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // OpenSSH's client accepts what we recorded.
    EXPECT_NE(run_shell("ssh-keygen -F '" + name + "' -f '" + known_hosts().string() + "'").find("ssh-ed25519"),
              std::string::npos);

    ASSERT_TRUE(connect_and_authenticate(config).is_ok());
    EXPECT_EQ(read_file(known_hosts()), recorded) << "a trusted host is not recorded again";

    // The name and port stay as recorded while the key behind them changes, which is what a client
    // sees when another machine answers in the server's place.
    ASSERT_TRUE(server()->restart(/*new_host_keys=*/true));
    // A stray key would fail authentication; the host-key error shows that
    // authentication was never reached.
    auto refused = connect_and_authenticate(key_config(make_stray_key(home() / "stray")));
    ASSERT_FALSE(refused.is_ok());
    EXPECT_EQ(refused.message().rfind("Host key verification failed for 127.0.0.1:" +
                                          std::to_string(server()->port()) + ": the host key has changed",
                                      0),
              0u)
        << refused.message();
    EXPECT_EQ(read_file(known_hosts()), recorded) << "a changed key is never recorded";
}

// Each case writes a known_hosts file, connects once, and compares the file afterwards. The login
// key is always valid, so acceptance depends on the host key alone.
TEST_F(ConnectTest, KnownHostsFollowsOpenSshSemantics) {
    const auto config = key_config(server()->key_ed25519());
    const std::string port = std::to_string(server()->port());
    const std::string other_key =
        "AAAAC3NzaC1lZDI1NTE5AAAAIHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4";
    struct Case {
        const char* name;
        std::string before;  // known_hosts content
        bool accepted;
        bool appended;
    };
    const std::string real_entry = [&] {
        // The server's real key, as ssh-keyscan reports it.
        return run_shell("ssh-keyscan -t ed25519 -p " + port + " 127.0.0.1 2>/dev/null");
    }();
    ASSERT_NE(real_entry.find("ssh-ed25519"), std::string::npos);
    // Cuts off the host name that ssh-keyscan puts first, leaving type, key and the final newline.
    // That is why the comma list case below adds no newline of its own.
    const std::string real_key = real_entry.substr(real_entry.find("ssh-ed25519"));
    for (const Case& c : {
             Case{"port-less entry with another key does not apply to other ports",
                  "127.0.0.1 ssh-ed25519 " + other_key + "\n", true, true},
             Case{"[host]:port entry with another key is a changed key",
                  "[127.0.0.1]:" + port + " ssh-ed25519 " + other_key + "\n", false, false},
             Case{"comment and missing final newline are kept",
                  "# my hosts\nexample.org ssh-ed25519 " + other_key, true, true},
             Case{"plain entry in a comma list", "foo.example,[127.0.0.1]:" + port + " " + real_key, true, false},
             Case{"a changed key is found after lines libssh2 cannot parse",
                  "broken-line-without-key\n@cert-authority *.example ssh-ed25519 " + other_key + "\n" +
                      std::string(5000, 'x') + " ssh-ed25519 " + other_key + "\n[127.0.0.1]:" + port +
                      " ssh-ed25519 " + other_key + "\n",
                  false, false},
         }) {
        SCOPED_TRACE(c.name);
        write_file(known_hosts(), c.before);
        auto result = connect_and_authenticate(config);
        EXPECT_EQ(result.is_ok(), c.accepted) << (result.is_ok() ? "" : result.message());
        const std::string after = read_file(known_hosts());
        // Holds for accepted and refused hosts alike: the old content must still be there, byte
        // for byte, at the start of the file.
        EXPECT_EQ(after.rfind(c.before, 0), 0u) << "existing lines are never rewritten";
        if (c.appended) {
            const std::string tail = after.substr(c.before.size());
            const std::string separator = c.before.empty() || c.before.back() == '\n' ? "" : "\n";
            EXPECT_EQ(tail.rfind(separator + "[127.0.0.1]:" + port + " ssh-ed25519 ", 0), 0u) << after;
        } else {
            EXPECT_EQ(after, c.before);
        }
    }
}

// Presence and content of a file, so that "never created" and "unchanged"
// are both checked.
std::optional<std::string> file_state(const fs::path& path) {
    if (!fs::exists(path)) return std::nullopt;
    return read_file(path);
}

// The counterpart of file_state: an empty optional removes the file, and text, even an empty one,
// creates it. A state set here and read back unchanged compares equal.
void set_file_state(const fs::path& path, const std::optional<std::string>& text) {
    if (text) {
        write_file(path, *text);
    } else {
        fs::remove(path);
    }
}

// known_hosts lines hashed by OpenSSH's own tool ("|1|salt|hash ...").
std::string hashed_by_openssh(const fs::path& scratch, const std::string& lines) {
    write_file(scratch, lines);
    // ssh-keygen -H rewrites the file in place and keeps the readable original as ".old", so both
    // are removed below. The salt is random, so the result differs from run to run and has to be
    // made afresh.
    run_shell("ssh-keygen -q -H -f '" + scratch.string() + "' >/dev/null 2>&1");
    const std::string hashed = read_file(scratch);
    fs::remove(scratch);
    fs::remove(scratch.string() + ".old");
    return hashed;
}

// The user's file and the system-wide one are judged together. A revocation in either wins over a
// trusted entry, and the error names the file that decided.
TEST_F(ConnectTest, RevokedKeysAndTheSystemWideFile) {
    const auto config = key_config(server()->key_ed25519());
    const std::string port = std::to_string(server()->port());
    const std::string name = "[127.0.0.1]:" + port;
    const std::string scan = run_shell("ssh-keyscan -t ed25519 -p " + port + " 127.0.0.1 2>/dev/null");
    ASSERT_NE(scan.find("ssh-ed25519"), std::string::npos);
    std::string key = scan.substr(scan.find("ssh-ed25519"));  // "ssh-ed25519 AAAA...\n"
    // Without its line end the key can be followed by more text, as in the "old key" case, and
    // each entry adds its own newline.
    key.erase(key.find_last_not_of("\r\n") + 1);
    const std::string entry = name + " " + key + "\n";
    const std::string other_key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4";
    const std::string stray_ecdsa = read_file(make_stray_key(home() / "stray", "ecdsa").string() + ".pub");
    // A .pub line reads "type key comment". Cutting at the last space drops the comment and leaves
    // the two fields a known_hosts entry needs.
    const std::string ecdsa_key = stray_ecdsa.substr(0, stray_ecdsa.rfind(' '));
    // The plain entry is hashed first and the marker put in front afterwards, giving "@revoked
    // |1|salt|hash ssh-ed25519 ...".
    const std::string hashed_revoked = "@revoked " + hashed_by_openssh(home() / "scratch", name + " " + key + "\n");
    ASSERT_EQ(hashed_revoked.rfind("@revoked |1|", 0), 0u) << hashed_revoked;

    const fs::path user = known_hosts();
    const fs::path system = system_known_hosts();
    const std::string refused = "Host key verification failed for 127.0.0.1:" + port + ": ";
    const std::string revoked_in_user = refused + "the host key is revoked (marked @revoked in " + user.string() + ")";
    const std::string changed_in_system =
        refused + "the host key has changed (it differs from the key in " + system.string() + ")";
    struct Case {
        const char* name;
        std::optional<std::string> user;
        std::optional<std::string> system;
        std::string error;  // empty: accepted
        bool recorded;      // the key was appended to the user's file
    };
    // The patterns follow OpenSSH: "?" stands for one character, so "[127.0.0.?]:port" covers this
    // host, and a negated name wins over "*", so "*,!name" does not. A revocation that misses the
    // host or the key leaves the host unknown, and it is then recorded. A match in the system-wide
    // file is enough for trust and is not copied to the user's file, while a matching entry in the
    // user's file outweighs a different key in the system-wide one.
    for (const Case& c : {
             Case{"@revoked for the exact name, nothing else recorded", "@revoked " + name + " " + key + "\n",
                  std::nullopt, revoked_in_user, false},
             Case{"@revoked * beside a trusted entry", entry + "@revoked * " + key + " old key\n", std::nullopt,
                  revoked_in_user, false},
             Case{"@revoked under a hashed name", hashed_revoked, std::nullopt, revoked_in_user, false},
             Case{"@revoked in the system-wide file", entry, "@revoked *.example,[127.0.0.?]:" + port + " " + key + "\n",
                  refused + "the host key is revoked (marked @revoked in " + system.string() + ")", false},
             Case{"@revoked for another host", "@revoked other.example,[127.0.0.2]:" + port + " " + key + "\n",
                  std::nullopt, "", true},
             Case{"@revoked with this host negated", "@revoked *,!" + name + " " + key + "\n", std::nullopt, "",
                  true},
             Case{"@revoked of another key", "@revoked * " + other_key + "\n", std::nullopt, "", true},
             Case{"system-wide file records the key", std::nullopt, entry, "", false},
             Case{"system-wide file records another key", std::nullopt, name + " " + other_key + "\n",
                  changed_in_system, false},
             Case{"system-wide file records another type only", std::nullopt, name + " " + ecdsa_key + "\n",
                  changed_in_system, false},
             Case{"the user's file records the key, the system-wide one another", entry,
                  name + " " + other_key + "\n", "", false},
         }) {
        SCOPED_TRACE(c.name);
        // Both files are set for every case, since an accepted connect may have added a line in
        // the case before.
        set_file_state(user, c.user);
        set_file_state(system, c.system);
        auto result = connect_and_authenticate(config);
        if (c.error.empty()) {
            EXPECT_TRUE(result.is_ok()) << result.message();
        } else {
            ASSERT_FALSE(result.is_ok());
            EXPECT_EQ(result.message(), c.error);
        }
        EXPECT_EQ(file_state(system), c.system) << "the system-wide file is never written";
        if (c.recorded) {
            // The old text plus exactly one line without a comment field. The @revoked line that
            // did not apply stays where it was.
            EXPECT_EQ(file_state(user), c.user.value_or("") + name + " " + key + "\n");
        } else {
            // An empty optional on both sides means the file was not even created, as when the
            // system-wide file already vouches for the key.
            EXPECT_EQ(file_state(user), c.user);
        }
    }
}

// What a man in the middle does: the server name was recorded with an Ed25519
// key, and now only an ECDSA key is offered.
TEST(ConnectHostKeyTypes, AKeyOfAnUnrecordedTypeIsRefusedBeforeAuthentication) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    auto server = SshdFixture::start();  // Ed25519 host key only
    ASSERT_TRUE(server) << SshdFixture::last_error();
    const fs::path home = server->client_home();
    const fs::path user = home / ".ssh" / "known_hosts";
    const fs::path system = home / "etc-ssh" / "ssh_known_hosts";
    core::ssh::set_home_dir_provider([home] { return std::optional<fs::path>(home); });
    core::ssh::set_system_known_hosts_provider([system] { return std::optional<fs::path>(system); });
    // Passing nullptr takes the test's own providers out again. Doing it in a destructor covers
    // the failed ASSERTs too, so later tests do not see this home.
    struct RestoreSeams {
        ~RestoreSeams() {
            core::ssh::set_home_dir_provider(nullptr);
            core::ssh::set_system_known_hosts_provider(nullptr);
        }
    } restore;
    core::ssh::ConnectionConfig config;
    config.host = "127.0.0.1";
    config.port = server->port();
    config.username = server->user();
    config.private_key = server->key_ed25519().string();
    const std::string port = std::to_string(server->port());

    ASSERT_TRUE(core::ssh::connect_and_authenticate(config).is_ok());  // trust on first use
    const std::string recorded = read_file(user);
    ASSERT_EQ(recorded.rfind("[127.0.0.1]:" + port + " ssh-ed25519 ", 0), 0u) << recorded;

    // The debug level matters: sshd writes its "userauth-request" lines only at DEBUG1, and
    // without them their absence below would prove nothing.
    ASSERT_TRUE(server->restart_with("--host-keys ecdsa --log-level DEBUG1"));
    const auto refused_with = [&](const fs::path& file) {
        return "Host key verification failed for 127.0.0.1:" + port +
               ": the host key has changed (it differs from the key in " + file.string() + ")";
    };
    struct Case {
        const char* name;
        std::optional<std::string> user;
        std::optional<std::string> system;
        fs::path named;
    };
    // The same record is tried in three forms. In each, the client asks only for the recorded key
    // type, so key agreement fails, and that failure has to be reported as a changed host key and
    // not as a handshake error.
    for (const Case& c : {
             Case{"recorded by us as [host]:port", recorded, std::nullopt, user},
             Case{"hashed by OpenSSH", hashed_by_openssh(home / "scratch", recorded), std::nullopt, user},
             Case{"recorded in the system-wide file", std::nullopt, recorded, system},
         }) {
        SCOPED_TRACE(c.name);
        set_file_state(user, c.user);
        set_file_state(system, c.system);
        // The log keeps growing across connects, so the search starts from its present length and
        // cannot hit lines of an earlier case.
        const std::size_t log_before = server->log().size();
        auto result = core::ssh::connect_and_authenticate(config);
        ASSERT_FALSE(result.is_ok());
        EXPECT_EQ(result.message(), refused_with(c.named));
        EXPECT_EQ(file_state(user), c.user) << "nothing is recorded";
        EXPECT_EQ(file_state(system), c.system);
        // sshd logs the failed agreement once the connection has ended.
        std::string log;
        EXPECT_TRUE(wait_until([&] {
            log = server->log().substr(log_before);
            return log.find("no matching host key type found") != std::string::npos;
        })) << log;
        // Looked at only after the wait, on the text of its last poll, when the log already shows
        // how the connection ended.
        EXPECT_EQ(log.find("userauth-request"), std::string::npos) << "no authentication was tried:\n" << log;
    }

    // Nothing recorded: the ECDSA server is a new host, trusted on first use,
    // and the log shows the authentication the cases above never reached.
    set_file_state(user, std::nullopt);
    // The last case left the Ed25519 record in this file; with it still there the ECDSA server
    // would be refused again.
    set_file_state(system, std::nullopt);
    const std::size_t log_before = server->log().size();
    auto first_use = core::ssh::connect_and_authenticate(config);
    ASSERT_TRUE(first_use.is_ok()) << first_use.message();
    EXPECT_EQ(read_file(user).rfind("[127.0.0.1]:" + port + " ecdsa-sha2-nistp256 ", 0), 0u) << read_file(user);
    EXPECT_TRUE(wait_until([&] { return server->log().find("userauth-request", log_before) != std::string::npos; }));
}

TEST(ConnectServerKinds, HashedEntriesFromOpenSshAndServersWithSeveralHostKeys) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    // A stock-like server (Ed25519, ECDSA and RSA host keys): OpenSSH records
    // Ed25519 hashed; libssh2 alone would negotiate ECDSA and call it unknown.
    for (const char* host_keys : {"ed25519,ecdsa,rsa", "rsa"}) {
        SCOPED_TRACE(host_keys);
        // Each set of host keys gets a new server with its own client home, so the second round
        // starts without a record from the first.
        auto server = SshdFixture::start({host_keys});
        ASSERT_TRUE(server) << SshdFixture::last_error();
        const fs::path home = server->client_home();
        core::ssh::set_home_dir_provider([home] { return std::optional<fs::path>(home); });
        // Names a file that does not exist, so the machine's own system-wide known hosts cannot
        // affect the result.
        core::ssh::set_system_known_hosts_provider([home] { return std::optional<fs::path>(home / "none"); });
        const fs::path kh = home / ".ssh" / "known_hosts";
        fs::create_directories(kh.parent_path());
        // OpenSSH's client makes the first contact and writes the record. accept-new stores an
        // unknown key without asking, BatchMode rules out prompts, and the remote "true" ends the
        // session at once. Its exit status is not looked at; the hashed entry checked below is the
        // proof that it worked.
        run_shell("ssh -o BatchMode=yes -o HashKnownHosts=yes -o StrictHostKeyChecking=accept-new -o UserKnownHostsFile='" +
                  kh.string() + "' -i '" + server->key_ed25519().string() + "' -p " + std::to_string(server->port()) +
                  " " + server->user() + "@127.0.0.1 true </dev/null >/dev/null 2>&1");
        const std::string before = read_file(kh);
        ASSERT_EQ(before.rfind("|1|", 0), 0u) << "expected a hashed entry: " << before;

        core::ssh::ConnectionConfig config;
        config.host = "127.0.0.1";
        config.port = server->port();
        config.username = server->user();
        config.private_key = server->key_ed25519().string();
        auto result = core::ssh::connect_and_authenticate(config);
        EXPECT_TRUE(result.is_ok()) << result.message();
        // An unchanged file shows that the hashed name was matched and that the recorded key type
        // was the one negotiated. With three types on offer, another choice would look like a new
        // host and add a line.
        EXPECT_EQ(read_file(kh), before) << "the host was already known";
        core::ssh::set_home_dir_provider(nullptr);
        core::ssh::set_system_known_hosts_provider(nullptr);
    }
}

TEST(ConnectFailures, TcpErrorsCarryTheSystemText) {
    struct Case {
        const char* name;
        std::string host;
        std::uint16_t port;
        std::string expected_prefix;
    };
    // The refused port has a fixed text, 111 being ECONNREFUSED on Linux. For the empty host only
    // the prefix is checked, as the rest is left to the system.
    for (const Case& c : {Case{"refused port", "127.0.0.1", closed_port(),
                               "TCP Connection failed: Connection refused (os error 111)"},
                          Case{"empty host", "", 22, "TCP Connection failed: "}}) {
        SCOPED_TRACE(c.name);
        core::ssh::ConnectionConfig config;
        config.host = c.host;
        config.port = c.port;
        // No key or password is needed: both cases fail before the SSH handshake, so the user name
        // is never sent.
        config.username = "nobody";
        auto result = core::ssh::connect_and_authenticate(config);
        ASSERT_FALSE(result.is_ok());
        EXPECT_EQ(result.message().rfind(c.expected_prefix, 0), 0u) << result.message();
    }
}

}  // namespace
}  // namespace sshtest
