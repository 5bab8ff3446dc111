#pragma once
// The check made before any module command runs, and the gate the page
// channel calls with it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/acl/permission_model.hpp"
#include "platform/ipc/reply_handle.hpp"

namespace platform::acl {

// Where a call comes from: one of the program's own pages, or a remote page
// with its address.
struct CallOrigin {
    bool is_local = false;
    std::string url;
};

struct AccessDecision {
    enum class Outcome {
        NotChecked,  // not a module command: it goes on to the program's dispatcher
        Allowed,     // `matches` holds the entries that let it through
        Refused,     // `refusal` holds the page's error text
    };
    Outcome outcome = Outcome::Refused;
    std::vector<ResolvedCommand> matches;
    std::string refusal;
};

// Checks one call by name, window label, webview label and origin.
// Thread-safe: the table is only read.
AccessDecision check_access(const CommandPermissionTable& table, std::string_view name, std::string_view window,
                            std::string_view webview, const CallOrigin& origin);

// "Command {name} not allowed by ACL".
std::string refusal_text(std::string_view name);

// The shape of the channel's module gate: a returned text rejects the call.
using ModuleGate = std::function<std::optional<std::string>(const CallRecord& call, bool is_local_page)>;

// A gate backed by `table`, which it keeps alive. A call from a page that is
// not local is refused by the table itself (it holds no remote context).
// Names without the "plugin:" prefix always pass. Callable from any thread.
ModuleGate make_acl_gate(std::shared_ptr<const CommandPermissionTable> table);

}  // namespace platform::acl
