#pragma once
// Turns a dropped text/uri-list into local file paths. GTK-free.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Parses the lines of a text/uri-list (RFC 2483): comments and blank lines
// are skipped, "file://" URIs are decoded to absolute local paths, anything
// else (remote URIs, malformed escapes) is dropped.
std::vector<std::string> local_paths_from_uri_list(std::string_view uri_list);

}  // namespace platform
