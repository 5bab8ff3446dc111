/*
 * Pins down the parts of the SFTP code that need no server: turning user paths into server paths,
 * joining a folder with an entry name, judging entry names, and the exact error texts. The cases
 * are independent and share no state. Message texts are compared in full, so a change of wording
 * fails here.
 */
#include "core/sftp/remote_path.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/sftp/sftp_error.hpp"
#include "core/sftp/task_failure.hpp"

using namespace core::sftp;

TEST(RemotePath, ServerPathRewritesBackslashesOnly) {
    EXPECT_EQ(to_server_path("\\home\\user").value(), "/home/user");
    EXPECT_EQ(to_server_path(" /a/./b/../c/ ").value(), " /a/./b/../c/ ");  // nothing else changes
    EXPECT_EQ(to_server_path("").value(), "");
    // The explicit length keeps the NUL inside the string; built from the bare literal it would
    // end at "/a" and the check would never see it.
    auto nul = to_server_path(std::string("/a\0b", 4));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.message(), "[Session(-34)] path provided contains a 0 byte");
}

TEST(RemotePath, ListingJoin) {
    struct Case {
        const char* folder;
        const char* path;
    };
    // A separator is added only when the folder does not already end in "/" or "\", and an empty
    // folder yields the bare name.
    const Case cases[] = {
        {"/home/user", "/home/user/notes.txt"},
        {"/home/user/", "/home/user/notes.txt"},
        {"C:\\data\\", "C:\\data\\notes.txt"},
        {"", "notes.txt"},
        {"/", "/notes.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(join_listing_path(c.folder, "notes.txt"), c.path) << c.folder;
}

TEST(RemotePath, EntryNamesThatWouldLeaveTheTargetFolder) {
    for (const std::string& bad : {std::string(""), std::string("."), std::string(".."), std::string("../x"),
                                   std::string("a/b"), std::string("/etc"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(is_safe_entry_name(bad)) << bad;
    }
    // Only the exact names "." and ".." are refused, not names that merely begin with dots, and a
    // backslash is an ordinary character here.
    for (const char* good : {"...", "..x", ".bashrc", "a\\b", "name with space", "\xFF"}) {
        EXPECT_TRUE(is_safe_entry_name(good)) << good;
    }
}

TEST(SftpError, StatusTexts) {
    EXPECT_EQ(sftp_status_error(2), "[SFTP(2)] no such file");
    EXPECT_EQ(sftp_status_error(4), "[SFTP(4)] failure");
    EXPECT_EQ(sftp_status_error(14), "[SFTP(14)] no space on filesystem");
    EXPECT_EQ(sftp_status_error(21), "[SFTP(21)] link loop");
    // 0 and 22 lie on either side of the known codes tested above, and both fall back to the same
    // text.
    EXPECT_EQ(sftp_status_error(0), "[SFTP(0)] unknown error");
    EXPECT_EQ(sftp_status_error(22), "[SFTP(22)] unknown error");
}

TEST(TaskFailure, AnExceptionBecomesTheJobsError) {
    // The exception must come back as a failed result rather than reach the caller.
    auto failed = run_blocking_job<void>([]() -> core::Result<void> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "task failed: boom");
    auto ok = run_blocking_job<int>([] { return core::Result<int>(7); });
    EXPECT_EQ(ok.value(), 7);
}
