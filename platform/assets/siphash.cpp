/*
 * Hashes a key with SipHash-1-3 and reduces the result to a slot in a perfect-hash map.
 * siphash13_128 absorbs the bytes block by block into a four-word state and draws two output words
 * from it; slot_hash cuts those into three 32-bit numbers, and slot_of mixes them with a bucket's
 * displacement pair.
 */
#include "platform/assets/siphash.hpp"

#include <bit>

#include "platform/assets/asset_table.hpp"

namespace platform {

namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    }
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();  // c = 1
        v0 ^= m;
    }
    std::uint64_t finish_word() {
        round(); round(); round();  // d = 3
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

// Assembles the word byte by byte, so the result does not depend on the host's byte order or on
// alignment. n may be 0 to 8, and 0 gives 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{p[i]} << (8 * i);
    return m;
}

}  // namespace

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
    State s{0x736f6d6570736575ULL ^ k0, 0x646f72616e646f6dULL ^ k1,
            0x6c7967656e657261ULL ^ k0, 0x7465646279746573ULL ^ k1};
    s.v1 ^= 0xee;  // 128-bit output variant

    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // Rounds down to a multiple of 8: 13 bytes give one whole block and 5 left over.
    const std::size_t whole = n & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le(p + i, 8));
    // This block is added even when no bytes remain. At most 7 bytes fill its low end, leaving the
    // top byte for the length modulo 256.
    s.compress((std::uint64_t{n & 0xff} << 56) | load_le(p + whole, n - whole));

    SipHash128 out;
    s.v2 ^= 0xee;
    out.h1 = s.finish_word();
    s.v1 ^= 0xdd;
    // The second word continues from the state the first one left behind, so the two calls cannot
    // be swapped.
    out.h2 = s.finish_word();
    return out;
}

SlotHash slot_hash(std::uint64_t hash_key, std::string_view key) {
    const SipHash128 h = siphash13_128(0, hash_key, key);
    return SlotHash{static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
                    static_cast<std::uint32_t>(h.h2)};
}

std::uint32_t slot_of(const SlotHash& h, Displacement pair, std::size_t entry_count) {
    // Wraps modulo 2^32 before the reduction to the table size.
    const std::uint32_t mixed = pair.d2 + h.f1 * pair.d1 + h.f2;
    // With d1 = 3, d2 = 2, f1 = 5 and f2 = 4 the mix is 2 + 15 + 4 = 21, which lands on slot 5 of
    // 16.
    return static_cast<std::uint32_t>(mixed % entry_count);
}

}  // namespace platform
