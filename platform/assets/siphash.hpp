#pragma once
// SipHash-1-3 with 128-bit output: one compression round per 8-byte block,
// three finalisation rounds per output word. The embedded asset map hashes its
// keys with it; the generator and the lookup share this one implementation.

#include <cstdint>
#include <string_view>

namespace platform {

struct SipHash128 {
    std::uint64_t h1 = 0;  // first output word
    std::uint64_t h2 = 0;  // second output word
    bool operator==(const SipHash128&) const = default;
};

// Hashes `bytes` as they are (no length prefix, no terminator) with the key
// words (k0, k1). Pure; any thread.
SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

}  // namespace platform
