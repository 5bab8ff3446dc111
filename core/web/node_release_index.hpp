#pragma once
// The Node.js project's public release index (a JSON array of releases),
// fetched for the deployment form: the web view cannot be relied on to read
// it across origins. Blocks the calling thread; run it on a runtime worker.

#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/web/bounded_get.hpp"

namespace core::web {

inline constexpr std::string_view kNodeReleaseIndexUrl = "https://nodejs.org/dist/index.json";

struct ReleaseIndexSource {
    std::string url;
    GetLimits limits;
};

// The compiled source: kNodeReleaseIndexUrl, 15 s, 8 MiB. Test builds
// (TESSARON_AUTOMATION) take TESSARON_NODE_RELEASE_INDEX_URL and
// TESSARON_NODE_RELEASE_INDEX_CA from the environment when set; the address
// must still be https://.
ReleaseIndexSource release_index_source();

// GETs the index and answers it as a JSON array. Anything else (an error
// status, a body that is not JSON, JSON that is not an array) is an error.
Result<Json> fetch_release_index(const ReleaseIndexSource& source);

}  // namespace core::web
