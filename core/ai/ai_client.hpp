#pragma once
// The AI provider client: one chat turn (`chat_completion`) and the model
// listing (`list_models`) for "openai", "gemini", "custom" (any
// OpenAI-compatible base URL) and "anthropic".
//
// The client keeps no state between calls: every call builds its own HTTP
// handles, so calls may run at once from any number of threads. Each call
// blocks its thread on the network (up to its time-out); run it on a runtime
// worker, never on the GTK main thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/result.hpp"

namespace core::ai {

// Where the three fixed providers live: scheme, host and optional port.
struct ProviderHosts {
    std::string openai = "https://api.openai.com";
    std::string gemini = "https://generativelanguage.googleapis.com";
    std::string anthropic = "https://api.anthropic.com";
};

struct ClientSettings {
    ProviderHosts hosts;
    long chat_timeout_ms = 120'000;  // a whole chat exchange, reply body included
    long list_timeout_ms = 30'000;   // a whole model listing
    std::string ca_file;             // trust these anchors instead of the system store (tests); empty: the system store
};

class AiClient {
public:
    // The shipped program uses the defaults; tests point the hosts at a
    // local server and shorten the time-outs.
    explicit AiClient(ClientSettings settings = {});

    // Sends `messages` (a JSON array, passed on unchanged) to the provider and
    // answers the text of the first choice (or first content element). An
    // empty `model` selects the provider's default. `base_url` is used only by
    // "custom"; an empty text counts as present. For "anthropic", system
    // messages with text content travel in the body's `system` member, the
    // place that API reads its instructions from.
    Result<std::string> chat_completion(const Json& messages, std::string_view provider, std::string_view api_key,
                                        std::string_view model, const std::optional<std::string>& base_url) const;

    // Answers the model identifiers that the provider offers, in its order.
    Result<std::vector<std::string>> list_models(std::string_view provider, std::string_view api_key,
                                                 const std::optional<std::string>& base_url) const;

private:
    ClientSettings m_settings;
};

// The fixed lists of `list_models`.
const std::vector<std::string>& anthropic_models();
const std::vector<std::string>& gemini_fallback_models();

}  // namespace core::ai
