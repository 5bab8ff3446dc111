// Uploads and downloads on connections of their own, against a real sshd.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "apps/desktop/src/commands/commands.hpp"
#include "core/ssh/connection.hpp"
#include "core/system/home_dir.hpp"
#include "core/system/key_generation.hpp"
#include "core/sftp/transfer_job.hpp"
#include "tests/core/sftp/extra_sshd.hpp"
#include "tests/core/sftp/sftp_test_support.hpp"

using namespace std::chrono_literals;
using namespace sftp_test;
namespace cmd = app::commands;

namespace {

// Default id for upload() and download(). It differs from the "main-connection" name that SetUp
// passes to ssh_connect and that the listing below uses.
constexpr const char* kMainSftp = "main-connection_sftp";

// Each test gets a fresh object, so it logs in again and starts with an empty event log. Transfers
// go through the command layer with m_app and m_state, while results are mostly checked straight
// on disk: the server runs on the same machine, so a remote path can also be opened as a local
// one.
class SftpTransfer : public SftpFixture {
protected:
    void SetUp() override {
        SftpFixture::SetUp();
        // A skip in the base SetUp only returns from that function. Without this check the login
        // would still be tried.
        if (IsSkipped()) return;
        auto connected = cmd::ssh_connect(m_state, "main-connection", json_config());
        ASSERT_TRUE(connected) << connected.message();
        m_app.emit = m_events.emitter();
    }

    core::Result<Json> upload(const fs::path& local, const fs::path& remote, const std::string& id = kMainSftp) {
        return cmd::sftp_upload(m_app, m_state, id, local.string(), remote.string());
    }
    core::Result<Json> download(const fs::path& remote, const fs::path& local, const std::string& id = kMainSftp) {
        return cmd::sftp_download(m_app, m_state, id, remote.string(), local.string());
    }
    // Every event sent so far must be exactly `expected` (or none).
    void expect_events(const char* expected, int count) {
        // Taking the events also empties the log, so each call counts only what was sent since the
        // previous one. A failed ASSERT here leaves this helper, not the calling test.
        const auto events = m_events.take();
        ASSERT_EQ(events.size(), static_cast<std::size_t>(count));
        for (const auto& [name, payload] : events) {
            EXPECT_EQ(name, expected);
            // The exact payload means one event per finished transfer and no intermediate
            // percentages, however many files or bytes were moved. With count 0 the loop never
            // runs and the name passed in does not matter.
            EXPECT_EQ(payload.dump(), R"({"progress":100})");
        }
    }

    app::AppState m_state;
    cmd::AppContextRef m_app;
    EventLog m_events;
};

}  // namespace

TEST_F(SftpTransfer, TreeRoundTripByteForByte) {
    LocalDir local;
    const fs::path src = local / "src";
    fs::create_directories(src / "a/b/c");
    // Empty folders, nested and at the top, would be lost by a transfer that made folders only on
    // the way to a file.
    fs::create_directories(src / "a/empty");
    fs::create_directories(src / "empty-top");
    write_file(src / "a/b/c/deep.txt", "deep\n");
    write_file(src / "top.txt", "");
    // The two escapes are the UTF-8 bytes of one accented letter. A hex escape swallows every hex
    // digit after it, so the dot that follows matters: a letter from a to f there would change the
    // byte.
    write_file(src / "name with space \xC3\xA9.txt", "accent");
    write_file(src / "big.bin", random_bytes(100u << 20, 1));
    // 1048576 + 12345 = 1060921 bytes, so the last block read is a partial one.
    write_file(src / "odd-size.bin", random_bytes((1u << 20) + 12345, 2));
    const auto expected = snapshot(src);

    const fs::path remote = remote_dir("roundtrip") / "tree";  // does not exist yet
    auto up = upload(src, remote);
    ASSERT_TRUE(up) << up.message();
    EXPECT_EQ(up->dump(), R"({"success":true})");
    expect_events("upload-progress", 1);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both snapshots, which EXPECT_EQ
    // would attempt.
    EXPECT_TRUE(snapshot(remote) == expected);

    const fs::path back = local / "x/y/back";  // parents made by the download
    auto down = download(remote, back);
    ASSERT_TRUE(down) << down.message();
    expect_events("download-progress", 1);
    EXPECT_TRUE(snapshot(back) == expected);
}

TEST_F(SftpTransfer, UploadCases) {
    LocalDir local;
    const fs::path remote = remote_dir("upload-cases");
    fs::create_directory(local / "empty");
    fs::create_directory(local / "with-file");
    write_file(local / "with-file/inside.txt", "inside");
    write_file(local / "short.txt", "new");
    write_file(remote / "a-file", "remote file");
    // 5000 old bytes against the 3 of "new": without truncation, 4997 of them would remain after
    // the overwrite.
    write_file(remote / "long.txt", std::string(5000, 'o'));
    give_to_user(remote);

    // An empty folder creates the missing remote folder.
    ASSERT_TRUE(upload(local / "empty", remote / "new-folder"));
    EXPECT_TRUE(fs::is_directory(remote / "new-folder"));
    expect_events("upload-progress", 1);

    // An existing remote path of any type means no mkdir: an empty folder onto
    // a file succeeds and changes nothing; a folder with content fails inside.
    ASSERT_TRUE(upload(local / "empty", remote / "a-file"));
    expect_events("upload-progress", 1);
    // The file inside the folder maps to a-file/inside.txt, which cannot be opened because a-file
    // is not a folder. The server's error is passed on and a-file keeps its content.
    auto onto_file = upload(local / "with-file", remote / "a-file");
    ASSERT_FALSE(onto_file);
    EXPECT_EQ(onto_file.message(), "[SFTP(2)] no such file");
    EXPECT_EQ(read_file(remote / "a-file"), "remote file");

    // Parents of the remote path are never created.
    auto no_parent = upload(local / "short.txt", remote / "missing/dir/short.txt");
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.message(), "[SFTP(2)] no such file");
    EXPECT_FALSE(fs::exists(remote / "missing"));

    // A missing local source gives the operating system's wording, without the "[SFTP(n)]" prefix
    // that marks errors from the server.
    auto no_local = upload(local / "does-not-exist", remote / "x");
    ASSERT_FALSE(no_local);
    EXPECT_EQ(no_local.message(), "No such file or directory (os error 2)");
    // The log was last emptied before the three failed uploads, so this one check covers them all.
    expect_events("", 0);  // no event after a failure

    // Overwriting truncates the old, longer content; backslashes become "/".
    std::string target = (remote / "long.txt").string();
    std::replace(target.begin(), target.end(), '/', '\\');
    ASSERT_TRUE(cmd::sftp_upload(m_app, m_state, kMainSftp, (local / "short.txt").string(), target));
    EXPECT_EQ(read_file(remote / "long.txt"), "new");
    struct stat st {};
    ASSERT_EQ(::stat((remote / "long.txt").c_str(), &st), 0);
    ASSERT_EQ(::stat((remote / "new-folder").c_str(), &st), 0);
    // st_mode also holds the file type: a folder reads as 040755, and the mask leaves 0755. The
    // second stat has replaced the first result, so this is the mode of new-folder.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    expect_events("upload-progress", 1);
}

TEST_F(SftpTransfer, DownloadCases) {
    LocalDir local;
    const fs::path remote = remote_dir("download-cases");
    fs::create_directories(remote / "folder/inner");
    write_file(remote / "folder/same.txt", "from server");
    write_file(remote / "folder/inner/x.txt", "x");
    write_file(remote / "file.txt", "plain");
    // Link targets are relative and resolve from the folder that holds the link, here the remote
    // test folder.
    fs::create_symlink("folder", remote / "link-to-folder");
    fs::create_symlink("file.txt", remote / "link-to-file");
    fs::create_directory(remote / "guarded");
    // The chmod to 0 below denies reading even to the owner, but not to root. The expected
    // permission error therefore needs a server login that is an ordinary user.
    write_file(remote / "guarded/secret.txt", "no");
    give_to_user(remote);
    ::chmod((remote / "guarded/secret.txt").c_str(), 0);

    // Links are followed: a link to a folder gives the folder's content.
    ASSERT_TRUE(download(remote / "link-to-folder", local / "via-link"));
    EXPECT_EQ(read_file(local / "via-link/inner/x.txt"), "x");
    // is_symlink does not follow links, so this proves that a real folder was made rather than a
    // copy of the link.
    EXPECT_FALSE(fs::is_symlink(local / "via-link"));
    ASSERT_TRUE(download(remote / "link-to-file", local / "file-copy.txt"));
    EXPECT_EQ(read_file(local / "file-copy.txt"), "plain");
    expect_events("download-progress", 2);

    // Into an existing folder: the trees merge, same names are overwritten.
    fs::create_directory(local / "merge");
    write_file(local / "merge/keep.txt", "mine");
    // Longer than "from server", so leftover bytes would show if the old file were not truncated.
    write_file(local / "merge/same.txt", "old and much longer local content");
    ASSERT_TRUE(download(remote / "folder", local / "merge"));
    EXPECT_EQ(read_file(local / "merge/keep.txt"), "mine");
    EXPECT_EQ(read_file(local / "merge/same.txt"), "from server");
    EXPECT_EQ(read_file(local / "merge/inner/x.txt"), "x");
    expect_events("download-progress", 1);

    auto unreadable = download(remote / "guarded", local / "guarded");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.message(), "[SFTP(3)] permission denied");
    EXPECT_TRUE(fs::is_directory(local / "guarded"));  // what was made before stays

    // Unlike the unreadable case, nothing is created locally: the missing source is noticed before
    // the target is made.
    auto missing = download(remote / "missing", local / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "[SFTP(2)] no such file");
    EXPECT_FALSE(fs::exists(local / "missing"));
    expect_events("", 0);
}

TEST_F(SftpTransfer, SymbolicLinkLoopsAreRefusedBothWays) {
    LocalDir local;
    const fs::path remote = remote_dir("loops");
    fs::create_directory(remote / "tree");
    write_file(remote / "tree/file.txt", "f");
    // "." is the tree folder itself, so following the link gives tree/again/again and so on
    // without end.
    fs::create_symlink(".", remote / "tree/again");
    give_to_user(remote);

    auto down = download(remote / "tree", local / "tree");
    ASSERT_FALSE(down);
    EXPECT_NE(down.message().find("symbolic link loop"), std::string::npos) << down.message();
    // The download may enter the link once before it notices the loop, but must not go a second
    // level down.
    EXPECT_FALSE(fs::exists(local / "tree/again/again"));

    fs::create_directory(local / "up");
    write_file(local / "up/file.txt", "f");
    // ".." leads to the parent of the uploaded folder, which contains "up" again. The loop thus
    // runs through a folder outside the uploaded tree, and the path repeats as
    // up/parent-loop/up/parent-loop.
    fs::create_symlink("..", local / "up/parent-loop");
    auto up = upload(local / "up", remote / "up");
    ASSERT_FALSE(up);
    EXPECT_NE(up.message().find("symbolic link loop"), std::string::npos) << up.message();
    EXPECT_FALSE(fs::exists(remote / "up/parent-loop/up/parent-loop"));
    expect_events("", 0);
}

TEST_F(SftpTransfer, SettingsLookupAndNoLockWhileCopying) {
    LocalDir local;
    const fs::path remote = remote_dir("lookup");
    write_file(local / "f.txt", "f");

    // An identifier that is not stored borrows "main-connection"'s settings.
    ASSERT_TRUE(upload(local / "f.txt", remote / "via-shell-key.txt", "file-manager"));
    EXPECT_EQ(read_file(remote / "via-shell-key.txt"), "f");
    expect_events("upload-progress", 1);

    // The upload reads a FIFO, so it stays in the middle of copying until the
    // test writes; meanwhile the stored session must serve other commands, and
    // a new transfer must be able to read the settings.
    ASSERT_EQ(::mkfifo((local / "pipe").c_str(), 0600), 0);
    // The async policy is required: a deferred task would start only at get(), and the open below
    // would wait forever for a reader.
    auto transfer = std::async(std::launch::async, [&] { return upload(local / "pipe", remote / "from-pipe.txt"); });
    const int writer = ::open((local / "pipe").c_str(), O_WRONLY);  // returns once the transfer opened it
    ASSERT_GE(writer, 0);
    auto busy_list = std::async(std::launch::async, [&] {
        return cmd::sftp_list(m_state, "main-connection", remote.string());
    });
    // A bounded wait turns a blocked listing into a failed expectation instead of a hang at this
    // point.
    EXPECT_EQ(busy_list.wait_for(20s), std::future_status::ready);
    auto second = upload(local / "f.txt", remote / "second.txt");
    EXPECT_TRUE(second) << second.message();
    // Still unfinished, which proves that the listing and the second upload completed during the
    // first copy and not after it.
    EXPECT_EQ(transfer.wait_for(0s), std::future_status::timeout);
    // The text is exactly 16 bytes. The close that follows gives the reader its end of file;
    // without it transfer.get() would never return.
    ASSERT_EQ(::write(writer, "through the pipe", 16), 16);
    ::close(writer);
    auto done = transfer.get();
    ASSERT_TRUE(done) << done.message();
    EXPECT_EQ(read_file(remote / "from-pipe.txt"), "through the pipe");
    EXPECT_TRUE(busy_list.get());
    // One event for the second upload and one for the pipe. Both have finished by now, so the
    // count cannot race with the worker thread.
    expect_events("upload-progress", 2);

    // With every session gone, the fallback to "main-connection" has no settings to borrow either,
    // so the upload fails before it touches the remote side.
    ASSERT_TRUE(cmd::ssh_disconnect_all(m_state));
    auto none = upload(local / "f.txt", remote / "never.txt");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.message(), "Session not found");
    EXPECT_FALSE(fs::exists(remote / "never.txt"));
    expect_events("", 0);
}

TEST_F(SftpTransfer, GeneratedKeyLogsIn) {
    // A key made by generate_ssh_key with the real ssh-keygen authenticates
    // through the same connection code the transfers use.
    LocalDir home;
    // The provider is global and captures home by reference. It is reset right after the call and
    // before any ASSERT, so an early exit cannot leave it pointing at a destroyed object.
    core::system::set_home_dir_provider([&] { return std::optional<std::string>(home.path().string()); });
    auto key = core::system::generate_ssh_key("ed25519", "login-test@tessaron");
    core::system::set_home_dir_provider(nullptr);
    ASSERT_TRUE(key) << key.message();
    ASSERT_EQ((*key)["success"], true) << key->dump();
    {
        // Append mode keeps the keys already accepted. The inner scope closes the stream, so the
        // new key is on disk before the login reads the file.
        std::ofstream keys(sshd().dir() / "authorized_keys", std::ios::app);
        keys << (*key)["publicKey"].get<std::string>();
    }
    auto settings = config();
    settings.private_key = (*key)["privateKeyPath"].get<std::string>();
    auto connected = core::ssh::connect_and_authenticate(settings);
    ASSERT_TRUE(connected) << connected.message();
    // Confirms that the login used the generated key and not some other one.
    EXPECT_EQ(connected->key_path, settings.private_key);
}

// File data crosses every cipher the client offers, and for AES-CTR both a
// plain and an encrypt-then-MAC MAC, byte for byte: each server here allows
// only the one it is given. The size leaves partial SFTP and cipher blocks.
TEST_F(SftpTransfer, EveryOfferedCipherMovesBytesIntact) {
    struct Case {
        const char* cipher;
        const char* mac;
    };
    // The GCM and ChaCha20-Poly1305 ciphers authenticate data themselves, so the MAC in their rows
    // is not used for packets. Only the three CTR rows exercise one.
    const Case cases[] = {
        {"aes128-gcm@openssh.com", "hmac-sha2-256"},
        {"aes256-gcm@openssh.com", "hmac-sha2-256"},
        {"aes128-ctr", "hmac-sha2-256"},
        {"aes192-ctr", "hmac-sha1-etm@openssh.com"},
        {"aes256-ctr", "hmac-sha2-512-etm@openssh.com"},
        {"chacha20-poly1305@openssh.com", "hmac-sha2-256"},
    };
    LocalDir local;
    const fs::path remote = remote_dir("ciphers");
    // 3145728 + 4102 = 3149830 bytes, which leaves 4102 after the last full 32 KiB and 6 after the
    // last 16-byte AES block.
    const std::string bytes = random_bytes((3u << 20) + 4097 + 5, 31);
    write_file(local / "source.bin", bytes);
    auto settings = config();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cipher) + " " + c.mac);
        const std::vector<std::string> options = {std::string("Ciphers=") + c.cipher, std::string("MACs=") + c.mac};
        // Both copies are removed first, so a result from the previous cipher cannot pass for this
        // one. Removing a file that is absent, as in the first round, is no error.
        fs::remove(remote / "copy.bin");
        fs::remove(local / "back.bin");
        {
            // Each direction gets its own server and port, and the scope ends that server before
            // the bytes are compared.
            OneConnectionSshd server(sshd().dir() / "sshd_config", options);
            settings.port = server.port();
            // The transfer function is called directly with explicit settings, bypassing the
            // sessions in m_state, because the port changes for each server.
            auto up = core::sftp::upload_file_blocking(settings, (local / "source.bin").string(),
                                                       (remote / "copy.bin").string(), m_events.emitter());
            ASSERT_TRUE(up) << up.message();
        }
        EXPECT_TRUE(read_file(remote / "copy.bin") == bytes);
        {
            OneConnectionSshd server(sshd().dir() / "sshd_config", options);
            settings.port = server.port();
            auto down = core::sftp::download_file_blocking(settings, (remote / "copy.bin").string(),
                                                           (local / "back.bin").string(), m_events.emitter());
            ASSERT_TRUE(down) << down.message();
        }
        EXPECT_TRUE(read_file(local / "back.bin") == bytes);
    }
}
