/*
 * Logs a user in on an SSH session and reports which key file did it, if one did. The
 * configuration selects one road, and a failure there is final: a refused password does not lead
 * on to the agent. Only without a key and a password are several methods tried in turn on the same
 * session. Whichever road succeeded, the session itself is asked at the end whether it is
 * authenticated. Error texts are read from the session straight after the failing call, before a
 * later call can replace them.
 */
#include "core/ssh/authenticate.hpp"

#include <cstdio>
#include <filesystem>

#include "core/common/json.hpp"
#include "core/ssh/console.hpp"
#include "core/ssh/home_dir.hpp"
#include "core/ssh/ssh_error.hpp"

namespace core::ssh {

namespace {

// Tried in this order. Each file that exists can cost a login attempt, and SSH servers commonly
// limit those per connection, so a longer list may use up the limit before the right key is
// reached.
constexpr const char* kDefaultKeyNames[] = {"id_rsa", "id_ed25519", "id_ecdsa", "id_dsa"};

bool path_exists(const std::string& path) {
    // The overload with an error code does not throw on a file system error; a path that cannot be
    // examined, for example in a folder without search permission, counts as absent.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Public key from files, no passphrase.
bool userauth_keyfile(LIBSSH2_SESSION* session, const std::string& user, const char* public_key,
                      const std::string& private_key) {
    // With a null public key libssh2 derives it from the private key. Any nonzero code counts as
    // failure, LIBSSH2_ERROR_EAGAIN included, so the session must be in blocking mode here.
    return libssh2_userauth_publickey_fromfile_ex(session, user.c_str(),
                                                  static_cast<unsigned int>(user.size()), public_key,
                                                  private_key.c_str(), "") == 0;
}

// Holds the agent handle for one login attempt. The handle is tied to the session it was made
// from, so this object must be destroyed before that session is freed.
class Agent {
public:
    explicit Agent(LIBSSH2_SESSION* session) : m_agent(libssh2_agent_init(session)) {}
    ~Agent() {
        if (!m_agent) return;
        if (m_connected) libssh2_agent_disconnect(m_agent);
        libssh2_agent_free(m_agent);
    }
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Offers the agent's first identity only. Empty on success, else the text.
    std::optional<std::string> authenticate(LIBSSH2_SESSION* session, const std::string& user) {
        // The constructor cannot return an error, so a failed init shows up here as a null handle.
        if (!m_agent) return session_error_text(session);
        // The agent is reached through SSH_AUTH_SOCK, libssh2's default.
        if (libssh2_agent_connect(m_agent) != 0) return session_error_text(session);
        // Set before the identities are listed, so that the destructor also disconnects when a
        // later step fails.
        m_connected = true;
        // Fetches the list that libssh2_agent_get_identity walks; without this call there would be
        // nothing to find.
        if (libssh2_agent_list_identities(m_agent) != 0) return session_error_text(session);
        libssh2_agent_publickey* identity = nullptr;
        // The null third argument asks for the first identity. The result points into memory owned
        // by the agent handle, so it must not be used after that is freed.
        const int rc = libssh2_agent_get_identity(m_agent, &identity, nullptr);
        // A return of 1 means the end of the list, as with an agent that holds no keys. That is
        // not a libssh2 error, so the text is supplied here.
        if (rc == 1 || !identity) return std::string("no identities found in the ssh agent");
        if (rc < 0) return session_error_text(session);
        if (libssh2_agent_userauth(m_agent, user.c_str(), identity) != 0) return session_error_text(session);
        return std::nullopt;
    }

private:
    LIBSSH2_AGENT* m_agent;
    bool m_connected = false;
};

// Has three outcomes: an empty optional when the agent succeeded, a path when that key file did,
// and an error when nothing worked. An empty optional is therefore a success, not a failure.
core::Result<std::optional<std::string>> agent_then_default_keys(LIBSSH2_SESSION* session,
                                                                 const std::string& user) {
    std::vector<std::string> errors;
    console_line("[Auth] Attempting SSH agent authentication for user: " + user);
    {
        // The inner scope ends the agent connection before any key file is tried.
        Agent agent(session);
        const auto failure = agent.authenticate(session, user);
        if (!failure) {
            console_line("[Auth] \xE2\x9C\x93 SSH agent authentication succeeded");
            return std::optional<std::string>();
        }
        const std::string entry = "Agent: " + *failure;
        console_line("[Auth] \xE2\x9C\x97 SSH agent authentication failed: " + entry);
        errors.push_back(entry);
        console_line("[Auth] Falling back to key file authentication...");
    }
    const auto home = user_home_dir();
    if (!home) {
        errors.push_back("Home dir not found");
    } else {
        for (const char* name : kDefaultKeyNames) {
            const std::string path = core::lossy_utf8((*home / ".ssh" / name).string());
            // A missing default key is normal, so it is only printed and costs no login attempt.
            if (!path_exists(path)) {
                console_line("[Auth] Key file not found: " + path);
                continue;
            }
            console_line("[Auth] Trying key file: " + path);
            if (userauth_keyfile(session, user, nullptr, path)) {
                console_line(std::string("[Auth] \xE2\x9C\x93 Key file authentication succeeded with: ") + name);
                return std::optional<std::string>(path);
            }
            console_line(std::string("[Auth] \xE2\x9C\x97 Key file ") + name +
                         " failed: " + session_error_text(session));
        }
    }
    // The list holds the agent's failure and, where it applies, the missing home folder; the
    // outcome of each key file is on the console only.
    return core::make_error("No Auth method succeeded. Errors: " + format_error_list(errors));
}

}  // namespace

// Keeps the whole list on one line, whatever the entries contain. An entry made of a, a quote, b
// and a newline becomes ["a\"b\n"], and an empty list becomes [].
std::string format_error_list(const std::vector<std::string>& errors) {
    std::string out = "[";
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (const char c : errors[i]) {
            // Plain char may be signed, which would make bytes from 0x80 up negative and so less
            // than 0x20. As unsigned values they pass through unchanged, and UTF-8 text stays
            // intact.
            const auto u = static_cast<unsigned char>(c);
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", u);
                    out += buf;
                } else {
                    out += c;
                }
            }
        }
        out += '"';
    }
    out += "]";
    return out;
}

core::Result<std::optional<std::string>> authenticate(LIBSSH2_SESSION* session,
                                                      const ConnectionConfig& config) {
    const std::string& user = config.username;
    std::optional<std::string> key_path;
    if (config.private_key) {
        const std::string& key = *config.private_key;
        const std::string public_key = key + ".pub";
        const bool has_public = path_exists(public_key);
        // The neighbouring .pub file is passed only when it exists, since naming a missing file
        // would make the login fail where a null pointer lets libssh2 work from the private key
        // alone.
        if (!userauth_keyfile(session, user, has_public ? public_key.c_str() : nullptr, key)) {
            return core::make_error("Key File Authentication failed (" + key + "): " +
                                    session_error_text(session));
        }
        key_path = key;
    } else if (config.password) {
        const std::string& password = *config.password;
        // The last argument is the callback for a password change. With null, a server that
        // insists on a new password makes the login fail.
        if (libssh2_userauth_password_ex(session, user.c_str(), static_cast<unsigned int>(user.size()),
                                         password.c_str(), static_cast<unsigned int>(password.size()),
                                         nullptr) != 0) {
            return core::make_error("Password Authentication failed: " + session_error_text(session));
        }
    } else {
        auto result = agent_then_default_keys(session, user);
        if (!result) return result;
        key_path = std::move(result.value());
    }
    if (libssh2_userauth_authenticated(session) == 0) {
        return core::make_error("Authentication verification failed");
    }
    return key_path;
}

}  // namespace core::ssh
