/*
 * Turns a chat turn or a model listing into an HTTP request for the chosen provider, and the reply
 * into text, a list of ids or an error. Both calls match the provider name first, because the URL,
 * headers, body form and decoder follow from it. Three providers share the OpenAI-compatible form
 * with a bearer token, while Anthropic has its own headers, body and reply form. Text bound for
 * headers or the URL is checked before the headers are built, and send_http then does the
 * exchange. Failures come back as error values.
 */
#include "core/ai/ai_client.hpp"

#include "core/ai/http_transport.hpp"
#include "core/ai/records.hpp"
#include "core/ai/status_phrase.hpp"
#include "core/ai/text_rules.hpp"
#include "core/common/input_excerpt.hpp"

namespace core::ai {

namespace {

enum class Provider { OpenAI, Gemini, Custom, Anthropic };

// The match ignores case but does not trim: "OpenAI" is accepted, " openai" is not. Text that
// unicode_lower cannot convert counts as unknown.
std::optional<Provider> match_provider(std::string_view given) {
    const auto lower = unicode_lower(given);
    if (!lower) return std::nullopt;
    if (*lower == "openai") return Provider::OpenAI;
    if (*lower == "gemini") return Provider::Gemini;
    if (*lower == "custom") return Provider::Custom;
    if (*lower == "anthropic") return Provider::Anthropic;
    return std::nullopt;
}

Error unsupported(std::string_view provider) {
    return make_error("Unsupported provider: " + input_excerpt(provider));
}

const char* default_model(Provider provider) {
    switch (provider) {
        case Provider::OpenAI: return "gpt-4o";
        case Provider::Gemini: return "gemini-1.5-flash";
        case Provider::Custom: return "default-model";
        case Provider::Anthropic: return "claude-3-opus-20240229";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

constexpr const char* kMissingBaseUrl = "Custom provider requires a Base URL";

// A control byte in the key, model or base URL is refused before any request
// exists: in a header it would end the line and start a header of the
// caller's choosing. The Anthropic form reports it as the header conversion
// that fails; the OpenAI-compatible form as a request that cannot be built.
std::optional<Error> refuse_control_bytes(Provider provider, std::string_view api_key, std::string_view model,
                                          const std::optional<std::string>& base_url) {
    // A base URL passed along with a fixed provider is unused, so its content cannot cause a
    // refusal.
    const bool uses_base_url = provider == Provider::Custom && base_url;
    if (is_valid_header_value(api_key) && is_valid_header_value(model) &&
        (!uses_base_url || is_valid_header_value(*base_url)))
        return std::nullopt;
    return make_error(provider == Provider::Anthropic ? "failed to parse header value" : "builder error");
}

}  // namespace

AiClient::AiClient(ClientSettings settings) : m_settings(std::move(settings)) {}

Result<std::string> AiClient::chat_completion(const Json& messages, std::string_view provider_text,
                                              std::string_view api_key, std::string_view model_text,
                                              const std::optional<std::string>& base_url) const {
    const auto provider = match_provider(provider_text);
    if (!provider) return unsupported(provider_text);
    // An empty model with "gemini", for example, becomes "gemini-1.5-flash". Other text goes
    // through as given, without a check against a list.
    const std::string model = model_text.empty() ? default_model(*provider) : std::string(model_text);

    HttpRequest request;
    request.method = "POST";
    request.timeout_ms = m_settings.chat_timeout_ms;
    request.ca_file = m_settings.ca_file;
    switch (*provider) {
        case Provider::OpenAI: request.url = m_settings.hosts.openai + "/v1/chat/completions"; break;
        case Provider::Gemini: request.url = m_settings.hosts.gemini + "/v1beta/openai/chat/completions"; break;
        case Provider::Custom:
            // Only an absent base URL is refused here. An empty text goes on and yields the bare
            // path "/chat/completions".
            if (!base_url) return make_error(kMissingBaseUrl);
            // Trailing slashes are trimmed so that a base ending in "/v1/" gives
            // "/v1/chat/completions" and no double slash.
            request.url = trim_trailing_slashes(*base_url) + "/chat/completions";
            break;
        case Provider::Anthropic: request.url = m_settings.hosts.anthropic + "/v1/messages"; break;
    }
    // Runs after the URL switch, so a missing base URL is reported first, and before the key is
    // placed in a header.
    if (auto refused = refuse_control_bytes(*provider, api_key, model, base_url)) return *refused;

    const bool is_anthropic = *provider == Provider::Anthropic;
    if (is_anthropic) {
        request.headers = {{"x-api-key", std::string(api_key)},
                           {"anthropic-version", "2023-06-01"},
                           {"Content-Type", "application/json"}};
        AnthropicChatRequest body{model, messages};
        // Works on the messages held by the body, since the caller's array is const. It has to run
        // before to_body, which serialises both members.
        body.system = take_system_prompt(body.messages);
        request.body = to_body(body);
    } else {
        request.headers = {{"Authorization", "Bearer " + std::string(api_key)},
                           {"Content-Type", "application/json"}};
        request.body = to_body(OpenAIChatRequest{model, messages});
    }

    auto response = send_http(request);
    if (!response) return response.error();
    // Everything outside 2xx is a failure, including a redirect that send_http did not follow. The
    // reply body goes into the message because it holds the provider's own explanation.
    if (response->status < 200 || response->status > 299) {
        const std::string text = decode_body_text(response->body, response->content_type);
        return make_error((is_anthropic ? "Anthropic API Error: " : "API Error: ") + text);
    }
    if (is_anthropic) {
        auto reply = decode_anthropic_response(response->body);
        if (!reply) return make_error("error decoding response body");
        // An undecodable reply and a well-formed but empty one get different errors. This check is
        // also what makes front() below valid.
        if (reply->content.empty()) return make_error("No content returned from Anthropic");
        return std::move(reply->content.front().text);
    }
    auto reply = decode_openai_response(response->body);
    if (!reply) return make_error("error decoding response body");
    if (reply->choices.empty()) return make_error("No choices returned");
    // Only the first choice is answered; further ones are dropped. The text is moved out because
    // reply is local.
    return std::move(reply->choices.front().message.content);
}

Result<std::vector<std::string>> AiClient::list_models(std::string_view provider_text, std::string_view api_key,
                                                       const std::optional<std::string>& base_url) const {
    const auto provider = match_provider(provider_text);
    if (!provider) return unsupported(provider_text);
    if (*provider == Provider::Anthropic) return anthropic_models();  // no request, key unexamined

    HttpRequest request;
    request.method = "GET";
    request.timeout_ms = m_settings.list_timeout_ms;
    request.ca_file = m_settings.ca_file;
    request.read_failure_body = false;  // the failure text carries the status only
    switch (*provider) {
        case Provider::OpenAI: request.url = m_settings.hosts.openai + "/v1/models"; break;
        case Provider::Gemini: request.url = m_settings.hosts.gemini + "/v1beta/openai/models"; break;
        case Provider::Custom:
            if (!base_url) return make_error(kMissingBaseUrl);
            request.url = trim_trailing_slashes(*base_url) + "/models";
            break;
        // Anthropic has already returned above; the case is listed so that the switch names every
        // provider.
        case Provider::Anthropic: break;
    }
    // A listing involves no model, so an empty text fills that parameter.
    if (auto refused = refuse_control_bytes(*provider, api_key, "", base_url)) return *refused;
    request.headers = {{"Authorization", "Bearer " + std::string(api_key)}};

    auto response = send_http(request);
    if (!response) return response.error();
    if (response->status < 200 || response->status > 299) {
        // Any non-2xx status from Gemini, a rejected key included, is answered with the fixed list
        // as a success. A transport failure has already returned as an error above.
        if (*provider == Provider::Gemini) return gemini_fallback_models();
        const auto phrase = standard_reason_phrase(response->status);
        // A 404 reads "OpenAI API Error: 404 Not Found". The custom provider gets the same prefix.
        return make_error("OpenAI API Error: " + std::to_string(response->status) + " " +
                          std::string(phrase ? *phrase : "<unknown status code>"));
    }
    auto list = decode_model_list(response->body);
    if (!list) return make_error("error decoding response body");
    std::vector<std::string> ids;
    ids.reserve(list->data.size());
    // Keeps the provider's order and any duplicates. An empty list is a valid answer, not an
    // error.
    for (auto& model : list->data) ids.push_back(std::move(model.id));
    return ids;
}

const std::vector<std::string>& anthropic_models() {
    // Built on the first call, which C++ makes thread-safe, and kept until the program exits, so
    // the returned reference stays valid.
    static const std::vector<std::string> models{"claude-sonnet-4-20250514", "claude-3-7-sonnet-20250219",
                                                 "claude-3-5-sonnet-20241022", "claude-3-5-haiku-20241022",
                                                 "claude-3-opus-20240229"};
    return models;
}

const std::vector<std::string>& gemini_fallback_models() {
    // The answer of list_models when Gemini replies with a non-2xx status. It has the same
    // lifetime as the list above.
    static const std::vector<std::string> models{"gemini-1.5-pro", "gemini-1.5-flash", "gemini-1.0-pro"};
    return models;
}

}  // namespace core::ai
