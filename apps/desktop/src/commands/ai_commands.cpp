/*
 * Bridges the AI commands to one shared client and to the key store. Each command passes its
 * arguments on, hands an error back unchanged and wraps a success as JSON: the returned data, a
 * success flag, or null where there is nothing to return. The chat and model list commands print a
 * line first; the test and the key commands print nothing.
 */
#include <cstdio>

#include "apps/desktop/src/commands/commands.hpp"
#include "core/ai/ai_client.hpp"
#include "core/keystore/secret_store.hpp"

namespace app::commands {

namespace {

// One console line per call, written whole so that lines of concurrent
// commands do not interleave. Never pass a key or message content here.
void console_line(const std::string& text) {
    const std::string line = "[Commands] " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

const core::ai::AiClient& client() {
    // Built on the first call; C++ makes that initialisation happen once even when several workers
    // arrive together.
    static const core::ai::AiClient instance;  // settings only; every call builds its own handles
    return instance;
}

}  // namespace

Result<Json> ai_chat_request(const Text& provider, const Text& key, const Text& model, const Json& messages,
                             const OptText& base_url) {
    // Logs the number of messages, not their text, and leaves the key out.
    console_line("ai_chat_request: " + provider + " model=" + model + " (" + std::to_string(messages.size()) +
                 " messages)");
    auto reply = client().chat_completion(messages, provider, key, model, base_url);
    if (!reply) return reply.error();
    return Json(std::move(reply).value());
}

// Sends a real chat request through the same path as ai_chat_request, so provider, key, model and
// base URL are tried together. The reply text is dropped; only whether the call succeeded matters.
Result<Json> ai_test_chat(const Text& provider, const Text& key, const Text& model, const OptText& base_url) {
    const Json hello = Json::array({Json{{"role", "user"}, {"content", "Hello"}}});
    auto reply = client().chat_completion(hello, provider, key, model, base_url);
    if (!reply) return reply.error();
    return Json{{"success", true}};
}

Result<Json> ai_list_models(const Text& provider, const Text& key, const OptText& base_url) {
    console_line("ai_list_models: " + provider);
    auto models = client().list_models(provider, key, base_url);
    if (!models) return models.error();
    return Json(std::move(models).value());
}

Result<Json> ai_store_key(const Text& credential_id, const Text& key) {
    auto stored = core::keystore::store_api_key(credential_id, key);
    if (!stored) return stored.error();
    return Json(nullptr);
}

// The key itself is the reply value, so it must not be added to any console output.
Result<Json> ai_read_key(const Text& credential_id) {
    auto key = core::keystore::read_api_key(credential_id);
    if (!key) return key.error();
    return Json(std::move(key).value());
}

Result<Json> ai_delete_key(const Text& credential_id) {
    auto deleted = core::keystore::delete_api_key(credential_id);
    if (!deleted) return deleted.error();
    return Json(nullptr);
}

}  // namespace app::commands
