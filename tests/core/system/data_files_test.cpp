/*
 * Checks that file contents survive a write and a read byte for byte, and that failures carry the
 * operating system's own message. Each test works in its own temporary folder and goes through the
 * real file system. Reading is stricter than writing: bytes that are not UTF-8 are refused, not
 * repaired.
 */
#include "core/system/data_files.hpp"

#include <gtest/gtest.h>

#include "tests/core/system/test_support.hpp"

using tessaron_test::read_file;
using tessaron_test::TempDir;

TEST(DataFiles, ExportWritesExactlyTheDataAndReadsItBack) {
    TempDir dir;
    const std::string path = dir / "servers.json";
    tessaron_test::write_file(path, std::string(10000, 'x'));  // a longer old file
    // Byte order mark, CRLF and an embedded NUL must all come through untouched. The NUL case
    // passes its length, 3 + 1 + 6 = 10, because a plain literal would end at the NUL. The empty
    // case must leave an empty file.
    const std::string cases[] = {
        "\xEF\xBB\xBF{\"a\":\"\xC3\xA9\xE2\x82\xAC\"}\r\nsecond line\r\n",
        "",
        std::string("nul\0inside", 10),
    };
    for (const auto& data : cases) {
        ASSERT_TRUE(core::system::write_file_bytes(path, data));
        EXPECT_EQ(read_file(path), data);
        auto text = core::system::read_utf8_text_file(path);
        ASSERT_TRUE(text) << text.message();
        EXPECT_EQ(*text, data);
    }
}

TEST(DataFiles, OperatingSystemErrors) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string path;
        bool write;
        std::string error;
    };
    const Case cases[] = {
        {"write into a missing folder", dir / "missing/out.json", true, "No such file or directory (os error 2)"},
        {"write onto a folder", dir.path(), true, "Is a directory (os error 21)"},
        {"read a missing file", dir / "missing.json", false, "No such file or directory (os error 2)"},
        {"read a folder", dir.path(), false, "Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        const std::string message = c.write ? core::system::write_file_bytes(c.path, "data").message()
                                            : core::system::read_utf8_text_file(c.path).message();
        EXPECT_EQ(message, c.error) << c.name;
    }
    // The failed write must not have created the parent folder on the way.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(DataFiles, ReadRefusesTextThatIsNotUtf8) {
    TempDir dir;
    // The byte 0xFF never occurs in UTF-8, so the first byte already rules this text out.
    tessaron_test::write_file(dir / "utf16.json", std::string("\xFF\xFE[\0]\0", 6));
    auto text = core::system::read_utf8_text_file(dir / "utf16.json");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.message(), "stream did not contain valid UTF-8");
}
