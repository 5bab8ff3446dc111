/*
 * Reads clock and file times into Timestamp values and turns such values into text, either as a
 * UTC date or as a millisecond count.
 */
#include "core/system/time_format.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>

namespace core::system {

std::string rfc3339_utc(Timestamp t) {
    const std::time_t secs = static_cast<std::time_t>(t.seconds);
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out(buf);
    const std::uint32_t ns = t.nanoseconds;
    if (ns != 0) {
        // The shortest exact width is chosen: 120000000 ns gives ".120", 120000 ns gives ".000120"
        // and 7 ns gives ".000000007".
        if (ns % 1000000 == 0) std::snprintf(buf, sizeof buf, ".%03u", ns / 1000000);
        else if (ns % 1000 == 0) std::snprintf(buf, sizeof buf, ".%06u", ns / 1000);
        else std::snprintf(buf, sizeof buf, ".%09u", ns);
        out += buf;
    }
    out += "+00:00";
    return out;
}

Timestamp now_utc() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

std::string epoch_millis_text(Timestamp t) {
    if (t.seconds < 0) return "0";
    // 128 bits hold the product for the largest 64-bit seconds. 12 s and 345678901 ns give 12345,
    // the part below a millisecond being cut off.
    const unsigned __int128 millis =
        static_cast<unsigned __int128>(t.seconds) * 1000 + t.nanoseconds / 1000000;
    unsigned __int128 rest = millis;
    std::string digits;
    // The body runs at least once, so a count of zero still yields "0".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
        rest /= 10;
    } while (rest != 0);
    return digits;
}

std::optional<Timestamp> file_created_time(const std::string& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return std::nullopt;
    // statx can succeed without supplying a birth time; the returned mask tells whether it did.
    const auto& ts = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    return Timestamp{ts.tv_sec, ts.tv_nsec};
}

}  // namespace core::system
