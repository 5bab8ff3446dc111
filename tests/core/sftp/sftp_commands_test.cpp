// The file commands on stored sessions, against a real sshd.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "apps/desktop/src/commands/commands.hpp"
#include "core/sessions/session_manager.hpp"
#include "core/ssh/console.hpp"
#include "core/system/process.hpp"
#include "tests/core/sftp/sftp_test_support.hpp"

using namespace std::chrono_literals;
using namespace sftp_test;
namespace cmd = app::commands;

namespace {

constexpr const char* kMain = "main-connection";
// The file session is stored under the connection's id plus "_sftp", next to the command session.
constexpr const char* kMainSftp = "main-connection_sftp";

// Each test gets a new fixture object and so starts with an empty session store, while the sshd
// behind it is shared by the whole suite.
class SftpCommands : public SftpFixture {
protected:
    void connect_main(bool with_file_session) {
        // Without a file session, the opener refuses just that one, so `ssh_connect` still
        // succeeds and stores the command session alone.
        if (!with_file_session) {
            m_state.sessions.set_opener_for_tests(
                [](const core::ssh::ConnectionConfig& c, bool is_file_session) -> core::Result<core::sessions::SessionEntry> {
                    if (is_file_session) return core::make_error("file session refused by the test");
                    return core::sessions::open_ssh_session(c);
                });
        }
        auto connected = cmd::ssh_connect(m_state, kMain, json_config());
        ASSERT_TRUE(connected) << connected.message();
        // Puts back an opener that really connects for both kinds, so that later connects in the
        // same test are not refused. The check after it confirms that the store holds what the
        // test asked for.
        m_state.sessions.set_opener_for_tests(
            [](const core::ssh::ConnectionConfig& c, bool) { return core::sessions::open_ssh_session(c); });
        ASSERT_EQ(m_state.sessions.find_exact(kMainSftp).has_value(), with_file_session);
    }

    // Lists while the test holds the lock of "main-connection"'s entry:
    // true when the listing finished meanwhile, i.e. it ran on another entry.
    bool lists_while_main_is_busy(const std::string& id, const std::string& path) {
        auto main = m_state.sessions.find_exact(kMain);
        EXPECT_TRUE(main.has_value());
        // The guard sits in an optional so that it can be released by hand before the listing is
        // collected.
        std::optional<core::Result<core::sessions::PoisonableMutex::Guard>> held((*main)->mutex.lock());
        auto listing = std::async(std::launch::async, [&] { return cmd::sftp_list(m_state, id, path); });
        // Generous when it should finish; short when it should be blocked (a
        // slow machine can then only hide a fault, never invent one).
        const bool finished = listing.wait_for(id == kMainSftp || m_state.sessions.find_exact(kMainSftp) ? 20s : 500ms) ==
                              std::future_status::ready;
        // This must come before `get()`: a listing that waits for this lock could not finish
        // otherwise, and the test would hang.
        held.reset();
        auto result = listing.get();
        EXPECT_TRUE(result) << result.message();
        return finished;
    }

    // Both ends of a loopback connection are on this machine. Filtering on the source port keeps
    // the server's end only, so each connection counts once, and `-H` drops the header line that
    // would add one to the count.
    static std::size_t server_connection_count() {
        auto ss = core::system::run_process(
            "ss", {"-Htn", "state", "established", "( sport = :" + std::to_string(sshd().port()) + " )"});
        // Without `ss` the count is 0, which the caller's comparison with 2 reports as a failure.
        if (!ss) return 0;
        return static_cast<std::size_t>(std::count(ss->stdout_bytes.begin(), ss->stdout_bytes.end(), '\n'));
    }

    app::AppState m_state;
};

}  // namespace

TEST_F(SftpCommands, ConnectReusesAStoredSessionAndValidatesFirst) {
    connect_main(true);
    const std::size_t before = server_connection_count();
    // One connection for the command session and one for the file session.
    EXPECT_EQ(before, 2u);

    std::vector<std::string> lines;
    // The sink writes to a local vector, so the old one is put back right after the call, before
    // any assertion can leave the test.
    auto old_sink = core::ssh::set_console_sink([&](std::string_view line) { lines.emplace_back(line); });
    auto reused = cmd::sftp_connect(m_state, kMain, json_config());
    core::ssh::set_console_sink(old_sink);
    ASSERT_TRUE(reused) << reused.message();
    EXPECT_EQ(reused->dump(), R"({"success":true})");
    // The whole vector is compared, so any further line on the console fails the test as well.
    EXPECT_EQ(lines, (std::vector<std::string>{"[Commands] sftp_connect: main-connection",
                                               "[Commands] SFTP will reuse existing SSH session: main-connection"}));
    // The success answer alone would not prove reuse; the unchanged numbers of server connections
    // and stored sessions do.
    EXPECT_EQ(server_connection_count(), before);
    EXPECT_EQ(m_state.sessions.session_count(), 2u);

    // The config is checked even though the session is stored.
    Json no_host = json_config();
    no_host.erase("host");
    auto refused = cmd::sftp_connect(m_state, kMain, no_host);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Missing host");

    // An identifier that is not stored connects and stores it with its file session.
    auto fresh = cmd::sftp_connect(m_state, "other", json_config());
    ASSERT_TRUE(fresh) << fresh.message();
    EXPECT_TRUE(m_state.sessions.find_exact("other").has_value());
    EXPECT_TRUE(m_state.sessions.find_exact("other_sftp").has_value());
}

TEST_F(SftpCommands, SessionChoiceTable) {
    const std::string dir = remote_dir("choice").string();
    connect_main(true);
    EXPECT_TRUE(lists_while_main_is_busy(kMain, dir)) << "main + main_sftp, id main: runs on the file session";
    EXPECT_TRUE(lists_while_main_is_busy(kMainSftp, dir)) << "main + main_sftp, id main_sftp: the file session";

    // Empties the store first, as the file session left from above would otherwise still answer.
    ASSERT_TRUE(cmd::ssh_disconnect_all(m_state));
    connect_main(false);
    EXPECT_FALSE(lists_while_main_is_busy(kMain, dir)) << "main only, id main: waits for main";
    // The choice works one way only: the plain id prefers the file session, but the "_sftp" id
    // does not fall back to the command session.
    auto missing = cmd::sftp_list(m_state, kMainSftp, dir);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "Session not found") << "main only, id main_sftp";

    ASSERT_TRUE(cmd::ssh_disconnect_all(m_state));
    // With nothing stored, every file command gives the same answer, whatever id it is given.
    for (const char* id : {kMain, kMainSftp, "anything"}) {
        EXPECT_EQ(cmd::sftp_list(m_state, id, dir).message(), "Session not found");
        EXPECT_EQ(cmd::sftp_create_directory(m_state, id, dir + "/x").message(), "Session not found");
        EXPECT_EQ(cmd::sftp_rename(m_state, id, dir, dir + "2").message(), "Session not found");
        EXPECT_EQ(cmd::sftp_delete_file(m_state, id, dir).message(), "Session not found");
        EXPECT_EQ(cmd::sftp_delete_directory(m_state, id, dir).message(), "Session not found");
    }
}

TEST_F(SftpCommands, ListingRecords) {
    const fs::path dir = remote_dir("listing");
    write_file(dir / "notes.txt", "hello");
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "empty");
    // The link targets are relative, so they resolve inside the listed folder.
    fs::create_symlink("sub", dir / "link-dir");
    fs::create_symlink("notes.txt", dir / "link-file");
    write_file(dir / "bad\xFFname", "x");  // not UTF-8
    // A fixed modification time lets the record be compared exactly. Handing the files over
    // afterwards changes their owner but not this time.
    timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
    ::utimes((dir / "notes.txt").c_str(), times);
    give_to_user(dir);
    connect_main(true);

    auto listed = cmd::sftp_list(m_state, kMainSftp, dir.string());
    ASSERT_TRUE(listed) << listed.message();
    EXPECT_EQ((*listed)["success"], true);
    std::map<std::string, Json> by_name;
    // Keyed by name because the server may list the entries in any order.
    for (const auto& f : (*listed)["files"]) by_name[f["name"]] = f;
    ASSERT_EQ(by_name.size(), 6u) << listed->dump();  // no "." or ".."
    // Comparing the dumps covers the whole record, so a field too many fails as well. The size 5
    // is the length of "hello".
    EXPECT_EQ(by_name["notes.txt"].dump(),
              Json({{"name", "notes.txt"}, {"path", (dir / "notes.txt").string()}, {"isDir", false},
                    {"size", 5}, {"modified", 1700000000}}).dump());
    EXPECT_EQ(by_name["sub"]["isDir"], true);
    EXPECT_EQ(by_name["link-dir"]["isDir"], false);  // the link itself, as the server lists it
    EXPECT_EQ(by_name["link-file"]["isDir"], false);
    // The byte FF is not valid UTF-8 and comes back as the replacement character U+FFFD, which is
    // EF BF BD in UTF-8, in the name and in the path alike.
    ASSERT_TRUE(by_name.count("bad\xEF\xBF\xBDname"));
    EXPECT_EQ(by_name["bad\xEF\xBF\xBDname"]["path"], (dir / "bad\xEF\xBF\xBDname").string());

    // Joining: a trailing "/" is not doubled; backslashes reach the server as "/".
    auto slash = cmd::sftp_list(m_state, kMainSftp, dir.string() + "/");
    ASSERT_TRUE(slash) << slash.message();
    for (const auto& f : (*slash)["files"]) {
        EXPECT_EQ(f["path"], dir.string() + "/" + f["name"].get<std::string>());
    }
    std::string backslashed = (dir / "sub").string();
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    auto empty = cmd::sftp_list(m_state, kMainSftp, backslashed);
    ASSERT_TRUE(empty) << empty.message();
    // An empty folder must give an empty array, not a null or absent field.
    EXPECT_EQ((*empty)["files"], Json::array());

    auto root = cmd::sftp_list(m_state, kMainSftp, "/");
    ASSERT_TRUE(root) << root.message();
    bool saw_etc = false;
    // The root is the edge case of joining: the path has to be "/etc", not "//etc".
    for (const auto& f : (*root)["files"]) saw_etc |= f["name"] == "etc" && f["path"] == "/etc" && f["isDir"] == true;
    EXPECT_TRUE(saw_etc);

    // The odd name neither failed the job nor poisoned the lock.
    EXPECT_TRUE(cmd::sftp_list(m_state, kMainSftp, dir.string()));
}

TEST_F(SftpCommands, ServerRefusalsAndTheirTexts) {
    const fs::path dir = remote_dir("errors");
    fs::create_directories(dir / "full/inner");
    fs::create_directory(dir / "existing");
    // Loses all its permission bits only after the hand-over below. Its owner is then refused too,
    // as long as the server's user is not root.
    fs::create_directory(dir / "locked");
    write_file(dir / "a.txt", "a");
    write_file(dir / "b.txt", "b");
    fs::create_symlink("full", dir / "link-to-dir");
    fs::create_symlink("gone", dir / "dangling");
    give_to_user(dir);
    ::chmod((dir / "locked").c_str(), 0);
    connect_main(true);
    const std::string d = dir.string();

    // `result` holds the outcome of a command that has already run, not a command still to be run.
    struct Case {
        const char* name;
        core::Result<Json> result;
        std::string error;
    };
    // The commands run while this table is built, from top to bottom, and the loop below only
    // compares their outcomes. Rows may share "a.txt" because each rename is expected to fail and
    // leave it in place. The texts for the overlong paths quote the first 200 characters: "/" and
    // 199 times "p" in one, 200 times "n" in the other.
    const Case cases[] = {
        {"list a missing folder", cmd::sftp_list(m_state, kMainSftp, d + "/missing"), "[SFTP(2)] no such file"},
        {"list without permission", cmd::sftp_list(m_state, kMainSftp, d + "/locked"), "[SFTP(3)] permission denied"},
        {"mkdir with a missing parent", cmd::sftp_create_directory(m_state, kMainSftp, d + "/no/such"),
         "[SFTP(2)] no such file"},
        {"mkdir of an existing folder", cmd::sftp_create_directory(m_state, kMainSftp, d + "/existing"),
         "[SFTP(4)] failure"},
        {"rename onto an existing file", cmd::sftp_rename(m_state, kMainSftp, d + "/a.txt", d + "/b.txt"),
         "[SFTP(4)] failure"},
        {"delete a folder with content", cmd::sftp_delete_directory(m_state, kMainSftp, d + "/full"),
         "[Session(-31)] SFTP Protocol Error"},
        {"delete a link to a folder", cmd::sftp_delete_file(m_state, kMainSftp, d + "/link-to-dir"),
         "[Session(-31)] SFTP Protocol Error"},
        {"delete a dangling link", cmd::sftp_delete_file(m_state, kMainSftp, d + "/dangling"),
         "[SFTP(2)] no such file"},
        {"a path holding NUL", cmd::sftp_list(m_state, kMainSftp, d + std::string("/\0x", 3)),
         "[Session(-34)] path provided contains a 0 byte"},
        {"a new path holding NUL", cmd::sftp_rename(m_state, kMainSftp, d + "/a.txt", std::string("x\0", 2)),
         "[Session(-34)] path provided contains a 0 byte"},
        // libssh2 would drop a request this large without a cause ("[Session(0)] ").
        {"a 10 MB path", cmd::sftp_list(m_state, kMainSftp, "/" + std::string(10'000'000, 'p')),
         "remote path \"/" + std::string(199, 'p') + "...\": longer than 16384 bytes"},
        {"a 10 MB new name", cmd::sftp_rename(m_state, kMainSftp, d + "/a.txt", std::string(10'000'000, 'n')),
         "remote path \"" + std::string(200, 'n') + "...\": longer than 16384 bytes"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.name;
        EXPECT_EQ(c.result.message(), c.error) << c.name;
    }
    // The refusals must also have changed nothing: the rename target keeps its content, the full
    // folder its child, and the missing parent was not created.
    EXPECT_EQ(read_file(dir / "b.txt"), "b");
    EXPECT_TRUE(fs::exists(dir / "full/inner"));
    // `fs::exists` follows links and would report false for a dangling one, so the link itself is
    // examined.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "dangling")));
    EXPECT_FALSE(fs::exists(dir / "no"));
    // Failures leave the stored sessions in place and usable.
    EXPECT_TRUE(cmd::sftp_list(m_state, kMainSftp, d));
}

// The link under the stored file session breaks: the first file command
// fails on the transport, and from then on the broken session is gone from
// the store instead of answering transport codes.
TEST_F(SftpCommands, ASessionWhoseTransportFailedLeavesTheStore) {
    connect_main(true);
    const std::string d = remote_dir("dropped").string();
    // Shows that the session works before the link is cut, so the failure below can only come from
    // the cut.
    ASSERT_TRUE(cmd::sftp_list(m_state, kMainSftp, d));
    const auto file_session = m_state.sessions.find_exact(kMainSftp);
    ASSERT_TRUE(file_session);
    ::shutdown((*file_session)->entry.session->socket_fd(), SHUT_RDWR);  // as a dropped link looks
    auto failed = cmd::sftp_list(m_state, kMainSftp, d);
    ASSERT_FALSE(failed);
    // Only the start of the text is checked: the error must be a session error, whichever code the
    // broken transport yields.
    EXPECT_EQ(failed.message().rfind("[Session(", 0), 0u) << failed.message();
    // The failed command above already removed the entry, so this one finds no session and never
    // touches the dead socket.
    EXPECT_EQ(cmd::sftp_list(m_state, kMainSftp, d).message(), "Session not found");
    EXPECT_EQ(cmd::sftp_create_directory(m_state, kMainSftp, d + "/x").message(), "Session not found");
    EXPECT_TRUE(m_state.sessions.find_exact(kMain)) << "the healthy command session stays";
}

TEST_F(SftpCommands, CreateRenameAndDeleteUnderEitherName) {
    const fs::path dir = remote_dir("changes");
    write_file(dir / "file.txt", "data");
    write_file(dir / "target.txt", "kept");
    fs::create_symlink("target.txt", dir / "link");
    give_to_user(dir);
    connect_main(true);
    std::string made = (dir / "made").string();
    // The folder is named with backslashes, and finding it under `dir` afterwards shows that they
    // reached the server as "/".
    std::replace(made.begin(), made.end(), '/', '\\');

    ASSERT_TRUE(cmd::sftp_create_directory(m_state, kMainSftp, made));
    ASSERT_TRUE(fs::is_directory(dir / "made"));
    // Mode 0755. The mask keeps just the nine permission bits, so a set-group-id bit would not
    // disturb the comparison.
    EXPECT_EQ(fs::status(dir / "made").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec);
    // The plain id works for changes too, not just for listings.
    ASSERT_TRUE(cmd::sftp_rename(m_state, kMain, (dir / "file.txt").string(), (dir / "renamed.txt").string()));
    EXPECT_EQ(read_file(dir / "renamed.txt"), "data");

    // The server's STAT decides, not the command's name.
    auto deleted = cmd::sftp_delete_directory(m_state, kMainSftp, (dir / "renamed.txt").string());
    ASSERT_TRUE(deleted) << deleted.message();
    EXPECT_EQ(deleted->dump(), R"({"success":true})");
    EXPECT_FALSE(fs::exists(dir / "renamed.txt"));
    // The reverse case: the file command removes a folder, which works here because the folder is
    // empty.
    ASSERT_TRUE(cmd::sftp_delete_file(m_state, kMainSftp, (dir / "made").string()));
    EXPECT_FALSE(fs::exists(dir / "made"));
    // A link to a file: the link goes, the file stays.
    ASSERT_TRUE(cmd::sftp_delete_file(m_state, kMainSftp, (dir / "link").string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_EQ(read_file(dir / "target.txt"), "kept");
}

TEST_F(SftpCommands, PoisonedEntryRefusesUntilReconnect) {
    const std::string dir = remote_dir("poison").string();
    connect_main(true);
    auto entry = m_state.sessions.find_exact(kMainSftp);
    ASSERT_TRUE(entry.has_value());
    // The exception leaves the block while the guard is held, and a guard destroyed during
    // unwinding marks the mutex as poisoned.
    try {
        auto guard = (*entry)->mutex.lock();
        throw std::runtime_error("job failed while holding the connection");
    } catch (const std::runtime_error&) {
    }
    // Asked twice, because the first refusal must not clear the mark.
    for (int i = 0; i < 2; ++i) {
        auto listed = cmd::sftp_list(m_state, kMainSftp, dir);
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.message(), "Poison");
    }
    // Disconnecting drops the poisoned entry, and connecting again stores a new one with a fresh
    // mutex under the same id.
    ASSERT_TRUE(cmd::ssh_disconnect_all(m_state));
    connect_main(true);
    EXPECT_TRUE(cmd::sftp_list(m_state, kMainSftp, dir));
}
