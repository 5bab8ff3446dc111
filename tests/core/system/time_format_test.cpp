/*
 * Checks the two text forms of a timestamp, RFC 3339 in UTC and whole milliseconds since 1970, and
 * the creation time read from a file.
 */
#include "core/system/time_format.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/core/system/test_support.hpp"

using core::system::epoch_millis_text;
using core::system::rfc3339_utc;
using core::system::Timestamp;

TEST(TimeFormat, Rfc3339FractionRule) {
    // 2025-03-01T10:20:30Z
    const std::int64_t base = 1740824430;
    struct Case {
        std::uint32_t nanos;
        const char* text;
    };
    // The fraction has 0, 3, 6 or 9 digits, the fewest that lose nothing: 123456700 leaves 700
    // after whole microseconds and so needs nine, while 1000 is exactly one microsecond and needs
    // six.
    const Case cases[] = {
        {0, "2025-03-01T10:20:30+00:00"},
        {123000000, "2025-03-01T10:20:30.123+00:00"},
        {123456000, "2025-03-01T10:20:30.123456+00:00"},
        {123456700, "2025-03-01T10:20:30.123456700+00:00"},
        {1, "2025-03-01T10:20:30.000000001+00:00"},
        {1000, "2025-03-01T10:20:30.000001+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(rfc3339_utc({base, c.nanos}), c.text) << c.nanos;
    EXPECT_EQ(rfc3339_utc({0, 0}), "1970-01-01T00:00:00+00:00");
}

TEST(TimeFormat, EpochMillisecondsText) {
    EXPECT_EQ(epoch_millis_text({1704067200, 123000000}), "1704067200123");
    EXPECT_EQ(epoch_millis_text({1704067200, 123999999}), "1704067200123");  // truncated
    EXPECT_EQ(epoch_millis_text({0, 0}), "0");
    // One second before 1970 plus 999 ms is -1 ms in total, so the text is held at 0.
    EXPECT_EQ(epoch_millis_text({-1, 999000000}), "0");  // before 1970
    EXPECT_EQ(epoch_millis_text({-86400, 0}), "0");
    // INT64_MAX seconds times 1000 does not fit in 64 bits, yet the digits must come out whole.
    EXPECT_EQ(epoch_millis_text({INT64_MAX, 999999999}), "9223372036854775807999");
}

TEST(TimeFormat, CreatedTimeOfAFreshFileIsNow) {
    tessaron_test::TempDir dir;
    tessaron_test::write_file(dir / "f", "x");
    const auto created = core::system::file_created_time(dir / "f");
    ASSERT_TRUE(created);
    EXPECT_LE(std::llabs(created->seconds - static_cast<std::int64_t>(std::time(nullptr))), 5);
    // A missing file gives an empty result rather than a time of zero.
    EXPECT_FALSE(core::system::file_created_time(dir / "missing"));
}
