/*
 * Decides whether a page's call may run, from a table of denied and allowed commands. check_access
 * settles unchecked names first, then denials, then looks for allowed entries that fit both the
 * call's origin and its window or webview. make_acl_gate wraps that decision as a callback that
 * yields a text only on refusal.
 */
#include "platform/acl/acl_check.hpp"

#include <algorithm>
#include <utility>

namespace platform::acl {

namespace {

constexpr std::string_view kModulePrefix = "plugin:";

bool context_matches(const ExecutionContext& context, const CallOrigin& origin) {
    if (context.is_local) return origin.is_local;
    // A remote entry without an address pattern matches nothing, and a local page never matches a
    // remote entry.
    return !origin.is_local && context.remote_url && context.remote_url->matches(origin.url);
}

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const GlobPattern& p) { return p.matches(label); });
}

}  // namespace

std::string refusal_text(std::string_view name) {
    std::string text = "Command ";
    text.append(name).append(" not allowed by ACL");
    return text;
}

AccessDecision check_access(const CommandPermissionTable& table, std::string_view name, std::string_view window,
                            std::string_view webview, const CallOrigin& origin) {
    AccessDecision decision;
    // A name shorter than the prefix compares unequal, so it counts as an application command.
    // Those skip the table unless check_app_commands is set.
    if (name.compare(0, kModulePrefix.size(), kModulePrefix) != 0 && !table.check_app_commands) {
        decision.outcome = AccessDecision::Outcome::NotChecked;
        return decision;
    }
    const std::string key(name);
    // The outcome starts as Refused, so with the text filled in here each early return below is a
    // complete refusal.
    decision.refusal = refusal_text(name);
    // A denial goes by name alone and beats any allowed entry, whatever the origin or window.
    if (table.denied_commands.count(key)) return decision;

    auto allowed = table.allowed_commands.find(key);
    if (allowed == table.allowed_commands.end()) return decision;
    for (const ResolvedCommand& entry : allowed->second) {
        // One matching label is enough, webview or window, but the origin must fit too. An entry
        // with both lists empty matches nothing.
        if (context_matches(entry.context, origin) &&
            (any_matches(entry.webviews, webview) || any_matches(entry.windows, window)))
            decision.matches.push_back(entry);
    }
    if (decision.matches.empty()) return decision;
    decision.outcome = AccessDecision::Outcome::Allowed;
    decision.refusal.clear();
    return decision;
}

ModuleGate make_acl_gate(std::shared_ptr<const CommandPermissionTable> table) {
    return [table = std::move(table)](const CallRecord& call, bool is_local_page) -> std::optional<std::string> {
        // The channel passes no page address, so a remote page can match no
        // remote entry: only local entries can ever let a call through.
        const AccessDecision decision =
            check_access(*table, call.name, call.window_label, call.webview_label, CallOrigin{is_local_page, ""});
        // NotChecked and Allowed both let the call through.
        if (decision.outcome == AccessDecision::Outcome::Refused) return decision.refusal;
        return std::nullopt;
    };
}

}  // namespace platform::acl
