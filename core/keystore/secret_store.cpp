/*
 * Stores, reads and deletes one password item per credential through libsecret's blocking calls.
 * Each operation follows the same path: check the id, make sure the service answers, make the
 * libsecret call, then turn its outcome into a Result. The schema and the attributes app and
 * credentialId together identify an item, so the three operations must pass the same ones.
 */
#include "core/keystore/secret_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <optional>

#include "core/common/input_excerpt.hpp"

namespace core::keystore {

namespace {

// Part of what identifies a stored item: with another value here, items stored earlier would no
// longer be found.
constexpr const char* kApplication = "tessaron";

const SecretSchema& credential_schema() {
    // With SECRET_SCHEMA_NONE the schema name takes part in matching too, so renaming it hides
    // existing items. The entry with a null name ends the attribute list.
    static const SecretSchema schema = {
        "org.tessaron.AiCredential",
        SECRET_SCHEMA_NONE,
        {
            {"app", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"credentialId", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return schema;
}

// unique_ptr skips its deleter for null, so a call that set no error needs no special case.
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct ServiceDeleter {
    void operator()(SecretService* service) const { g_object_unref(service); }
};

std::string quoted(std::string_view credential_id) { return "\"" + input_excerpt(credential_id) + "\""; }

// Gives messages of the form: read API key of credential "...": no key is stored.
Error failure(std::string_view verb, std::string_view credential_id, std::string_view cause) {
    return make_error(std::string(verb) + " API key of credential " + quoted(credential_id) + ": " + std::string(cause));
}

// Connects to the Secret Service first, so that a missing session bus or
// service is reported as such, at once, before any item is touched.
std::optional<Error> require_service(std::string_view verb, std::string_view credential_id) {
    GError* raw = nullptr;
    std::unique_ptr<SecretService, ServiceDeleter> service(
        secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
    // Takes ownership before any return, so the error is freed on both paths.
    ErrorPtr error(raw);
    if (service) {
        // GLib ends the process when a shared bus connection closes; losing
        // the keyring's bus must cost the key commands, not the SSH sessions.
        g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get())), FALSE);
        return std::nullopt;
    }
    return failure(verb, credential_id,
                   std::string("no Secret Service is reachable (") + (error ? error->message : "unknown cause") + ")");
}

// An empty optional means the id is usable. It is later passed as a C string, where "a", NUL, "b"
// would end early and address the item of "a".
std::optional<Error> check_id(std::string_view verb, std::string_view credential_id) {
    if (credential_id.empty()) return failure(verb, credential_id, "the credential id is empty");
    if (credential_id.find('\0') != std::string_view::npos)
        return failure(verb, credential_id, "the credential id contains a NUL byte");
    return std::nullopt;
}

}  // namespace

Result<void> store_api_key(std::string_view credential_id, std::string_view key) {
    constexpr const char* verb = "store";
    // Input is checked first, so a bad id or key is refused without any D-Bus traffic.
    if (auto refused = check_id(verb, credential_id)) return *refused;
    // The item holds a C string: a NUL would silently cut the key short.
    if (key.find('\0') != std::string_view::npos) return failure(verb, credential_id, "the key contains a NUL byte");
    if (auto missing = require_service(verb, credential_id)) return *missing;

    // A string_view need not end in NUL, so these copies supply the terminator and must live until
    // the call returns.
    const std::string id(credential_id);
    const std::string secret(key);
    const std::string label = "Tessaron AI key " + id;
    GError* raw = nullptr;
    // The attribute names and values are variadic and end at the last nullptr; without it the call
    // would read past its arguments.
    const gboolean stored =
        secret_password_store_sync(&credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                   nullptr, &raw, "app", kApplication, "credentialId", id.c_str(), nullptr);
    ErrorPtr error(raw);
    if (!stored) return failure(verb, credential_id, error ? error->message : "the Secret Service refused the item");
    return {};
}

Result<std::string> read_api_key(std::string_view credential_id) {
    constexpr const char* verb = "read";
    if (auto refused = check_id(verb, credential_id)) return *refused;
    if (auto missing = require_service(verb, credential_id)) return *missing;

    const std::string id(credential_id);
    GError* raw = nullptr;
    gchar* found = secret_password_lookup_sync(&credential_schema(), nullptr, &raw, "app", kApplication,
                                               "credentialId", id.c_str(), nullptr);
    ErrorPtr error(raw);
    // The error is tested first because a null result has two meanings: with an error the lookup
    // failed, without one no item matched.
    if (error) return failure(verb, credential_id, error->message);
    if (!found) return failure(verb, credential_id, "no key is stored");
    std::string key(found);
    secret_password_free(found);  // wipes the copy libsecret handed out
    return key;
}

Result<void> delete_api_key(std::string_view credential_id) {
    constexpr const char* verb = "delete";
    if (auto refused = check_id(verb, credential_id)) return *refused;
    if (auto missing = require_service(verb, credential_id)) return *missing;

    const std::string id(credential_id);
    GError* raw = nullptr;
    // The returned boolean is ignored: it is also false when no item matched, which counts as
    // success here.
    secret_password_clear_sync(&credential_schema(), nullptr, &raw, "app", kApplication, "credentialId", id.c_str(),
                               nullptr);
    ErrorPtr error(raw);
    if (error) return failure(verb, credential_id, error->message);
    return {};
}

}  // namespace core::keystore
