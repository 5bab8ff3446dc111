// A hostile SFTP server for tests: runs OpenSSH's sftp-server and rewrites
// the names it lists, so that a download meets entry names no real file
// system can hold. Started by sshd (ForceCommand) with the channel on stdio.
//
// Listed name        -> name sent to the client
//   EVIL-PARENT      -> "../escaped.txt"
//   EVIL-SLASH       -> "nested/evil.txt"
//   EVIL-ABSOLUTE    -> "/tmp/tessaron-absolute-evil.txt"
//   EVIL-EMPTY       -> "" (an empty name, moved to the front of its batch
//                       so that real entries always follow it)

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace {

// Packet type of an SFTP name reply, found in the first byte of the body. Directory listings
// arrive as this type, and so do answers to path queries such as REALPATH, so those pass through
// the same rewriting.
constexpr std::uint8_t kFxpName = 104;

// Matched against the whole file name, so a test triggers a rewrite by creating a file with
// exactly the left-hand name.
const std::map<std::string, std::string> kRewrites = {
    {"EVIL-PARENT", "../escaped.txt"},
    {"EVIL-SLASH", "nested/evil.txt"},
    {"EVIL-ABSOLUTE", "/tmp/tessaron-absolute-evil.txt"},
    {"EVIL-EMPTY", ""},
};

// Reads a big-endian number and moves `at` past it: bytes 00 00 01 02 give 258. The cast to an
// unsigned byte stops values from 0x80 up from sign-extending into the higher bits, and `s.at`
// throws when the packet ends too early.
std::uint32_t get_u32(const std::string& s, std::size_t& at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(s.at(at++));
    return v;
}

void put_u32(std::string& out, std::uint32_t v) {
    // The shift is signed so that it can step from 0 to -8 and end the loop.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// `substr` cuts a length that runs past the end, but `at` still advances by the full `n`, so the
// next read throws instead of going on with misplaced data.
std::string get_string(const std::string& s, std::size_t& at) {
    const std::uint32_t n = get_u32(s, at);
    std::string v = s.substr(at, n);
    at += n;
    return v;
}

void put_string(std::string& out, const std::string& v) {
    put_u32(out, static_cast<std::uint32_t>(v.size()));
    out += v;
}

// Length of the attributes block at `at` (SFTP version 3).
std::size_t attrs_length(const std::string& s, std::size_t at) {
    // `at` is a copy, so the caller's position stays put until it adds the returned length. Each
    // flag bit announces a field: 0x1 size, 0x2 uid and gid, 0x4 permissions, 0x8 two times. Flags
    // 0x0F therefore give 4 + 8 + 8 + 4 + 8 = 32 bytes.
    const std::size_t start = at;
    const std::uint32_t flags = get_u32(s, at);
    if (flags & 0x1) at += 8;
    if (flags & 0x2) at += 8;
    if (flags & 0x4) at += 4;
    if (flags & 0x8) at += 8;
    // The top bit announces a count followed by that many pairs of strings, which have to be
    // walked because their lengths vary.
    if (flags & 0x80000000u) {
        const std::uint32_t count = get_u32(s, at);
        for (std::uint32_t i = 0; i < count; ++i) {
            get_string(s, at);
            get_string(s, at);
        }
    }
    return at - start;
}

// `body` is one packet without its length field.
std::string rewrite(const std::string& body) {
    if (body.empty() || static_cast<std::uint8_t>(body[0]) != kFxpName) return body;
    std::size_t at = 1;
    std::string out = body.substr(0, 1);
    put_u32(out, get_u32(body, at));  // request id
    const std::uint32_t count = get_u32(body, at);
    put_u32(out, count);
    // Entries are only regrouped, never added or dropped, so the count already written stays
    // right.
    std::string front, rest;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name = get_string(body, at);
        const std::string longname = get_string(body, at);
        const std::size_t n = attrs_length(body, at);
        // The long name keeps the original file name; only the short name is replaced.
        if (auto it = kRewrites.find(name); it != kRewrites.end()) name = it->second;
        std::string& entry = name.empty() ? front : rest;
        put_string(entry, name);
        put_string(entry, longname);
        entry += body.substr(at, n);
        at += n;
    }
    return out + front + rest;
}

bool write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    // A pipe or socket may accept just part of the data, so the rest is offered again from `done`.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main() {
    int to_server[2], from_server[2];
    if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) return 1;
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        ::dup2(to_server[0], 0);
        ::dup2(from_server[1], 1);
        ::close(to_server[0]);
        ::close(to_server[1]);
        ::close(from_server[0]);
        ::close(from_server[1]);
        ::execl("/usr/lib/openssh/sftp-server", "sftp-server", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(to_server[0]);
    ::close(from_server[1]);

    // Reads do not follow packet boundaries: bytes of an unfinished packet wait here until the
    // rest arrives.
    std::string pending;
    char buf[65536];
    bool client_open = true;
    for (;;) {
        // `poll` ignores a negative descriptor, so once the client has closed its side the loop
        // goes on serving the server's remaining output without spinning on the end of input.
        pollfd fds[2] = {{client_open ? 0 : -1, POLLIN, 0}, {from_server[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) break;
        if (client_open && fds[0].revents) {
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) {
                // Closing the pipe passes the end of input on to the server; its own exit then
                // ends the loop through the read from `from_server`.
                client_open = false;
                ::close(to_server[1]);
            } else if (!write_all(to_server[1], std::string(buf, static_cast<std::size_t>(n)))) {
                break;
            }
        }
        if (fds[1].revents) {
            const ssize_t n = ::read(from_server[0], buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            while (pending.size() >= 4) {
                std::size_t at = 0;
                const std::uint32_t len = get_u32(pending, at);
                // The length field does not count its own 4 bytes: a length of 9 needs 13 bytes in
                // `pending`.
                if (pending.size() < 4 + len) break;
                const std::string body = rewrite(pending.substr(4, len));
                pending.erase(0, 4 + len);
                std::string packet;
                // The length is computed anew because a rewrite changes it: "EVIL-PARENT" has 11
                // characters and "../escaped.txt" 14, so that packet grows by 3.
                put_u32(packet, static_cast<std::uint32_t>(body.size()));
                packet += body;
                if (!write_all(1, packet)) return 1;
            }
        }
    }
    ::waitpid(child, nullptr, 0);
    return 0;
}
