#pragma once
// Build-time search for the asset map's hash key and displacement pairs.

#include <cstdint>
#include <string>
#include <vector>

#include "core/common/result.hpp"
#include "platform/assets/asset_table.hpp"

namespace app::assets {

struct PerfectHashLayout {
    std::uint64_t hash_key = 0;
    std::vector<platform::Displacement> displacements;  // ceil(n / 5) pairs
    std::vector<std::size_t> key_at_slot;                // slot -> index into the keys
};

// Keys per displacement bucket, rounded up.
constexpr std::size_t kKeysPerBucket = 5;

// The standard hash-and-displace search: buckets sorted by size, largest
// first; each tries (d1, d2) in [0, n)^2 until its keys land on free, distinct
// slots; when a bucket finds none, a new hash key is drawn. Hash keys come
// from a fixed-seed generator, so a build is reproducible. Keys must be
// distinct; an empty key list gives an empty layout.
core::Result<PerfectHashLayout> build_perfect_hash(const std::vector<std::string>& keys,
                                                   std::uint64_t seed = 0x7465737361726f6eULL);

}  // namespace app::assets
