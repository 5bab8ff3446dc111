#pragma once
// Time texts of the key commands.

#include <cstdint>
#include <optional>
#include <string>

namespace core::system {

struct Timestamp {
    std::int64_t seconds = 0;      // since 1970-01-01T00:00:00Z, negative before
    std::uint32_t nanoseconds = 0; // 0..999,999,999, always forward in time
};

// RFC 3339 in UTC: date "T" time to the second, then a fraction only when the
// nanoseconds are not zero (3 digits for whole milliseconds, 6 for whole
// microseconds, else 9), then "+00:00". Example: 2025-03-01T10:20:30.123456700+00:00.
std::string rfc3339_utc(Timestamp t);

// The current time (CLOCK_REALTIME).
Timestamp now_utc();

// Whole milliseconds since 1970 in decimal; "0" for a moment before 1970.
std::string epoch_millis_text(Timestamp t);

// The creation (birth) time of `path`, following symbolic links; the
// modification time when the file system keeps no birth time; nothing when
// the metadata cannot be read.
std::optional<Timestamp> file_created_time(const std::string& path);

}  // namespace core::system
