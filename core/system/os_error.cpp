#include "core/system/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace core::system {

std::string os_error_text(int err) {
    char buf[256];
    // GNU strerror_r returns a pointer that may or may not be buf.
    const char* message = strerror_r(err, buf, sizeof buf);
    return std::string(message) + " (os error " + std::to_string(err) + ")";
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace core::system
