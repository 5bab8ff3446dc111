/*
 * Forwards the release index request, pairing the fetch with its configured source.
 */
#include "apps/desktop/src/commands/commands.hpp"
#include "core/web/node_release_index.hpp"

namespace app::commands {

Result<Json> node_release_index() { return core::web::fetch_release_index(core::web::release_index_source()); }

}  // namespace app::commands
