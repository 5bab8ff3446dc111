// Dropped files arrive as a text/uri-list; the page must get local paths
// only, decoded, and nothing from other machines.

#include <gtest/gtest.h>

#include "platform/gtk/uri_list.hpp"

namespace {

using Paths = std::vector<std::string>;

TEST(UriList, DecodesLocalFilesAndDropsTheRest) {
    struct Case {
        const char* name;
        const char* list;
        Paths paths;
    };
    // Percent escapes decode to bytes: "b%20c.txt" gives "b c.txt", and %C3%A9 gives the two UTF-8
    // bytes of one letter. A decoded %2F would look like a directory separator, so that entry
    // yields no path. A dropped entry does not stop later ones: "/ok" still comes through after a
    // foreign host.
    const Case cases[] = {
        {"two files, CRLF", "file:///tmp/a.txt\r\nfile:///tmp/b%20c.txt\r\n", {"/tmp/a.txt", "/tmp/b c.txt"}},
        {"no final newline", "file:///srv/x", {"/srv/x"}},
        {"comments and blank lines", "# comment\r\n\r\nfile:///a\r\n", {"/a"}},
        {"localhost host", "file://localhost/etc/hosts\r\n", {"/etc/hosts"}},
        {"other host dropped", "file://otherhost/etc/hosts\r\nfile:///ok\r\n", {"/ok"}},
        {"remote URI dropped", "https://example.com/a\r\nfile:///ok\r\n", {"/ok"}},
        {"relative or garbage dropped", "a/b\r\nfile:\r\n", {}},
        {"UTF-8 name", "file:///tmp/%C3%A9t%C3%A9\r\n", {"/tmp/\xC3\xA9t\xC3\xA9"}},
        {"encoded slash refused", "file:///tmp/a%2Fb\r\n", {}},
        {"empty", "", {}},
    };
    // Comparing whole vectors also checks order and count, and the name tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(platform::local_paths_from_uri_list(c.list), c.paths) << c.name;
}

}  // namespace
