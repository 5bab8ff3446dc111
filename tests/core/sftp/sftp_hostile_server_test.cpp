// A download from a server that lists names meant to escape the target
// folder: the transfer is refused and nothing lands outside the target.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iterator>
#include <set>

#include "apps/desktop/src/commands/commands.hpp"
#include "tests/core/sftp/sftp_test_support.hpp"

using namespace sftp_test;
namespace cmd = app::commands;

namespace {

// The fixture's sshd, restarted so that its user's sessions run the
// rewriting server instead of the built-in SFTP server.
class HostileServer : public SftpFixture {
protected:
    static void SetUpTestSuite() {
        SftpFixture::SetUpTestSuite();
        if (!s_sshd) return;
        const fs::path server = sshd().dir() / "hostile-sftp-server";
        fs::copy_file(HOSTILE_SFTP_SERVER, server, fs::copy_options::overwrite_existing);
        ::chmod(server.c_str(), 0755);
        std::ofstream(sshd().dir() / "sshd_config", std::ios::app)
            << "Match User " << sshd().user() << "\n    ForceCommand " << server.string() << "\n";
        if (!sshd().restart(false)) {
            delete s_sshd;
            s_sshd = nullptr;
        }
    }
};

}  // namespace

TEST_F(HostileServer, DownloadRefusesNamesThatLeaveTheTarget) {
    app::AppState state;
    EventLog events;
    cmd::AppContextRef app{events.emitter()};
    ASSERT_TRUE(cmd::ssh_connect(state, "main-connection", json_config()));

    LocalDir local;
    for (const char* evil : {"EVIL-PARENT", "EVIL-SLASH", "EVIL-ABSOLUTE"}) {
        SCOPED_TRACE(evil);
        const fs::path remote = remote_dir(std::string("hostile-") + evil);
        write_file(remote / "harmless.txt", "ok");
        write_file(remote / evil, "payload");
        give_to_user(remote);

        const fs::path target = local / "target" / evil;
        fs::create_directories(target.parent_path());
        auto down = cmd::sftp_download(app, state, "main-connection_sftp", remote.string(), target.string());
        ASSERT_FALSE(down);
        EXPECT_NE(down.message().find("refused entry name"), std::string::npos) << down.message();
        // Nothing of the listing was written, inside or outside the target.
        EXPECT_TRUE(fs::is_empty(target));
        EXPECT_FALSE(fs::exists(local / "target/escaped.txt"));
        EXPECT_FALSE(fs::exists("/tmp/tessaron-absolute-evil.txt"));
    }
    EXPECT_TRUE(events.take().empty());

    // The same server still serves ordinary downloads.
    const fs::path plain = remote_dir("plain");
    write_file(plain / "a.txt", "A");
    give_to_user(plain);
    auto ok = cmd::sftp_download(app, state, "main-connection_sftp", plain.string(), (local / "plain").string());
    ASSERT_TRUE(ok) << ok.message();
    EXPECT_EQ(read_file(local / "plain/a.txt"), "A");
}

// An entry with an empty name is no end of the listing: listing and folder
// download skip it and carry on to the real end.
TEST_F(HostileServer, AnEntryWithAnEmptyNameIsSkippedNotTakenForTheEnd) {
    app::AppState state;
    EventLog events;
    cmd::AppContextRef app{events.emitter()};
    ASSERT_TRUE(cmd::ssh_connect(state, "main-connection", json_config()));

    const fs::path remote = remote_dir("hostile-empty");
    write_file(remote / "EVIL-EMPTY", "payload");
    std::set<std::string> expected;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "after-" + std::to_string(i) + ".txt";
        write_file(remote / name, name);
        expected.insert(name);
    }
    give_to_user(remote);

    auto listed = cmd::sftp_list(state, "main-connection_sftp", remote.string());
    ASSERT_TRUE(listed) << listed.message();
    std::set<std::string> names;
    for (const auto& entry : listed.value()["files"]) names.insert(entry["name"].get<std::string>());
    EXPECT_EQ(names, expected);

    LocalDir local;
    const fs::path target = local / "copy";
    auto down = cmd::sftp_download(app, state, "main-connection_sftp", remote.string(), target.string());
    ASSERT_TRUE(down) << down.message();
    for (const auto& name : expected) EXPECT_EQ(read_file(target / name), name);
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 5);
}
