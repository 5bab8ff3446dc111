#pragma once
// The shell module's open scope: which addresses may be handed to the
// desktop's default handler. GTK-free so it can be tested on its own.

#include <string_view>

namespace platform {

// The pattern an address must match from its start. GLib's regex engine is
// used so that \w covers Unicode word characters.
inline constexpr const char* kShellOpenScope = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// True when `path` is inside the open scope. Thread-safe.
bool is_open_allowed(std::string_view path);

}  // namespace platform
