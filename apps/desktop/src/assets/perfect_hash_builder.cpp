/*
 * Searches for a hash key and one displacement pair per bucket that send n keys to n slots with no
 * gaps or clashes. build_perfect_hash rejects duplicates, then draws hash keys from splitmix64 and
 * hands each to try_hash_key until one attempt places all buckets. An attempt works on local
 * tables and fills the layout only on success, so a failed one leaves nothing behind for the next.
 */
#include "apps/desktop/src/assets/perfect_hash_builder.hpp"

#include <algorithm>
#include <numeric>
#include <set>

namespace app::assets {

namespace {

// Gives up after this many hash keys; at five keys per bucket a key that
// works is normally found within the first few.
constexpr int kMaxHashKeys = 1000;

// Advances the caller's state on every call, so successive attempts get different hash keys while
// the same seed repeats the same sequence.
std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

bool try_hash_key(const std::vector<std::string>& keys, std::uint64_t hash_key,
                  PerfectHashLayout& out) {
    const std::size_t n = keys.size();
    // Rounds up so a partly filled bucket still counts: 11 keys give (11 + 4) / 5 = 3 buckets.
    const std::size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;
    std::vector<platform::SlotHash> hashes(n);
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) {
        hashes[i] = platform::slot_hash(hash_key, keys[i]);
        buckets[hashes[i].g % bucket_count].push_back(i);
    }
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0);
    // Large buckets need several free slots at once, so they go first while the table is emptiest.
    // The stable sort keeps equal sizes in bucket order, which keeps the output reproducible.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    constexpr std::size_t kFree = static_cast<std::size_t>(-1);
    std::vector<std::size_t> key_at_slot(n, kFree);
    std::vector<platform::Displacement> pairs(bucket_count);
    std::vector<std::uint32_t> slots;
    for (std::size_t b : order) {
        const std::vector<std::size_t>& members = buckets[b];
        if (members.empty()) continue;  // its pair stays (0, 0)
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                slots.clear();
                bool fits = true;
                for (std::size_t k : members) {
                    const std::uint32_t s = platform::slot_of(hashes[k], {d1, d2}, n);
                    // A slot can be taken by an earlier bucket or by a key of this same bucket;
                    // the second case shows only in slots, since key_at_slot is written once the
                    // whole bucket fits.
                    if (key_at_slot[s] != kFree || std::find(slots.begin(), slots.end(), s) != slots.end()) {
                        fits = false;
                        break;
                    }
                    slots.push_back(s);
                }
                if (!fits) continue;
                for (std::size_t j = 0; j < members.size(); ++j) key_at_slot[slots[j]] = members[j];
                pairs[b] = {d1, d2};
                placed = true;
            }
        }
        if (!placed) return false;
    }
    // Here n keys hold n distinct slots, so no kFree is left and callers may index with each
    // entry.
    out.hash_key = hash_key;
    out.displacements = std::move(pairs);
    out.key_at_slot = std::move(key_at_slot);
    return true;
}

}  // namespace

core::Result<PerfectHashLayout> build_perfect_hash(const std::vector<std::string>& keys,
                                                   std::uint64_t seed) {
    if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size())
        return core::make_error("build perfect hash: duplicate key");
    PerfectHashLayout layout;
    if (keys.empty()) return layout;
    std::uint64_t state = seed;
    for (int attempt = 0; attempt < kMaxHashKeys; ++attempt) {
        if (try_hash_key(keys, splitmix64(state), layout)) return layout;
    }
    return core::make_error("build perfect hash: no hash key found for " + std::to_string(keys.size()) +
                            " keys");
}

}  // namespace app::assets
