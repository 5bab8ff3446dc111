/*
 * Downloads a release list and passes it on only if it parses as a JSON array.
 * release_index_source supplies the address and limits that fetch_release_index hands to
 * https_get; the array's elements are not inspected.
 */
#include "core/web/node_release_index.hpp"

#include <cstdlib>

namespace core::web {

ReleaseIndexSource release_index_source() {
    ReleaseIndexSource source{std::string(kNodeReleaseIndexUrl), GetLimits{}};
#ifdef TESSARON_RELEASE_INDEX_ENV
    // Test builds only: there is no internet on the test machines.
    if (const char* url = std::getenv("TESSARON_NODE_RELEASE_INDEX_URL"); url && *url) source.url = url;
    if (const char* ca = std::getenv("TESSARON_NODE_RELEASE_INDEX_CA"); ca && *ca) source.limits.ca_file = ca;
#endif
    return source;
}

Result<Json> fetch_release_index(const ReleaseIndexSource& source) {
    auto body = https_get(source.url, source.limits);
    if (!body) return body.error();
    // With exceptions off, a parse failure comes back as a discarded value, tested first so it
    // gets its own error text.
    Json index = Json::parse(body.value(), nullptr, /*allow_exceptions=*/false);
    if (index.is_discarded()) return make_error("read \"" + source.url + "\": the reply is not JSON");
    if (!index.is_array()) return make_error("read \"" + source.url + "\": the reply is not a list of releases");
    return index;
}

}  // namespace core::web
