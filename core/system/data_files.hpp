#pragma once
// Whole-file reads and writes for exported data files. Paths are taken as
// given; errors read "{system message} (os error {n})".

#include <string>
#include <string_view>

#include "core/common/result.hpp"

namespace core::system {

// Creates or truncates `path` (its folder must exist) and writes exactly
// `data`: no byte-order mark, no line-ending change, nothing appended. A
// failure part-way may leave the file truncated or partly written.
Result<void> write_file_bytes(const std::string& path, std::string_view data);

// The file's bytes.
Result<std::string> read_file_bytes(const std::string& path);

// The file's text, which must be valid UTF-8 (kept unchanged: BOM and CR LF
// stay); otherwise "stream did not contain valid UTF-8".
Result<std::string> read_utf8_text_file(const std::string& path);

}  // namespace core::system
