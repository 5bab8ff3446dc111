/*
 * Walks the text line by line, trims trailing blanks and lets GLib decode each URI, keeping the
 * paths whose host is absent or "localhost".
 */
#include "platform/gtk/uri_list.hpp"

#include <glib.h>

namespace platform {

std::vector<std::string> local_paths_from_uri_list(std::string_view uri_list) {
    std::vector<std::string> paths;
    std::size_t pos = 0;
    // A blank last line skips the break below, so this bound ends the loop: for "a\n" the second
    // pass has pos = end = 2, then pos becomes 3, past the size of 2.
    while (pos <= uri_list.size()) {
        std::size_t end = uri_list.find('\n', pos);
        if (end == std::string_view::npos) end = uri_list.size();
        std::string line(uri_list.substr(pos, end - pos));
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        GError* error = nullptr;
        gchar* host = nullptr;
        gchar* path = g_filename_from_uri(line.c_str(), &host, &error);
        // A file on another machine is not a local path.
        const bool is_local = host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0;
        if (path && is_local) paths.emplace_back(path);
        g_free(path);
        g_free(host);
        g_clear_error(&error);
        if (end == uri_list.size()) break;
    }
    return paths;
}

}  // namespace platform
