#pragma once
// The interface's files, embedded in the program as Brotli streams and found
// by path through a perfect-hash map. Every type here is a view onto constant
// data: nothing owns heap memory, so a table can be copied freely and read
// from any thread at the same time without locks.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/result.hpp"

namespace platform {

// One (d1, d2) pair of the hash-and-displace map; both numbers are below the
// number of entries of the map that holds them.
struct Displacement {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

// One embedded file: its path below the interface folder ("/index.html",
// "/assets/x.js") and its content as one Brotli stream (22-bit window).
struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> data;
};

// A Content-Security-Policy source for one script or style sheet:
// "'sha256-<standard Base64 of the SHA-256 of the uncompressed file>'".
struct ScriptHash {
    enum class Kind { Script, Style };
    Kind kind = Kind::Script;
    std::string_view text;
};

// The hashes that belong to one page (inline scripts); keyed like AssetEntry.
struct PageHashes {
    std::string_view key;
    std::span<const ScriptHash> hashes;
};

// A perfect-hash map from key text to Entry (AssetEntry or PageHashes).
// Entries lie in slot order; a key's slot follows from SipHash-1-3 of the key
// with the key words (0, hash_key) and the displacement pair of its bucket.
template <class Entry>
struct PerfectHashMap {
    std::span<const Displacement> displacements;
    std::span<const Entry> entries;
    std::uint64_t hash_key = 0;
};

// The constant record handed to the context thread at start-up.
struct AssetTable {
    PerfectHashMap<AssetEntry> files;
    std::span<const ScriptHash> script_hashes;  // scripts, names in case-insensitive order
    PerfectHashMap<PageHashes> page_hashes;     // empty in this program
};

// The normalised form of a requested path: "/" followed by its components
// joined with "/". Both "/" and "\" separate components; empty and "."
// components are dropped; ".." is kept as it is (lookup is table-only, so it
// cannot escape anything). No trailing "/". "" and "/" give "/".
class AssetKey {
public:
    static AssetKey from_path(std::string_view path);
    const std::string& str() const { return m_key; }
    bool operator==(const AssetKey&) const = default;

private:
    explicit AssetKey(std::string key) : m_key(std::move(key)) {}
    std::string m_key;
};

// The slot a key lands on in a map with `displacement_count` pairs and
// `entry_count` entries (both non-zero), and the raw index of its bucket pair.
// Shared by the lookup and the build-time generator.
struct SlotHash {
    std::uint32_t g = 0;   // upper half of the first output word
    std::uint32_t f1 = 0;  // lower half of the first output word
    std::uint32_t f2 = 0;  // lower half of the second output word
};
SlotHash slot_hash(std::uint64_t hash_key, std::string_view key);
std::uint32_t slot_of(const SlotHash& h, Displacement pair, std::size_t entry_count);

// The slot index that `key` is checked against, or nothing when the map has no
// displacement pairs or no entries. Says nothing about presence.
template <class Entry>
std::optional<std::size_t> candidate_slot(const PerfectHashMap<Entry>& map, std::string_view key) {
    if (map.displacements.empty() || map.entries.empty()) return std::nullopt;
    const SlotHash h = slot_hash(map.hash_key, key);
    const Displacement pair = map.displacements[h.g % map.displacements.size()];
    return slot_of(h, pair, map.entries.size());
}

// The entry for `key` (same length, same bytes), or nullptr. No probing.
template <class Entry>
const Entry* find_entry(const PerfectHashMap<Entry>& map, std::string_view key) {
    const auto slot = candidate_slot(map, key);
    if (!slot) return nullptr;
    const Entry& entry = map.entries[*slot];
    return entry.key == key ? &entry : nullptr;
}

// Decodes one Brotli stream into a new buffer, feeding input and collecting
// output in 4,096-byte pieces. Nothing on a decoder error or when the input
// ends before the stream does. Any thread.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

// The framework's access to a table: the table is moved in unchanged and only
// read afterwards, so every member may be called from any thread.
class AssetProvider {
public:
    AssetProvider() = default;
    explicit AssetProvider(AssetTable table) : m_table(table) {}

    // Preparing the provider for an application: nothing to do.
    void setup() const {}

    // The decompressed file in a new buffer owned by the caller; nothing when
    // the key is absent or its data does not decompress. Never cached.
    std::optional<std::vector<std::uint8_t>> get(const AssetKey& key) const;

    // Every entry in slot order as (key, compressed bytes); nothing is copied.
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iter() const;

    // The table's script hashes followed by those the per-page map holds for
    // `page`. Only needed when a Content-Security-Policy is configured.
    std::vector<ScriptHash> csp_hashes(const AssetKey& page) const;

    const AssetTable& table() const { return m_table; }

private:
    AssetTable m_table;
};

// What the app scheme answers for one request. No Content-Security-Policy
// value exists: pages are served exactly as stored.
struct ResolvedAsset {
    std::vector<std::uint8_t> bytes;
    std::string mime;
};

// Resolves one request path of the app scheme. `raw_path` is the path as the
// web view hands it over, still percent-encoded. Falls back to path + ".html",
// path + "/index.html" and finally "index.html"; the error ("not found" with
// the path) means the scheme answers 404. Any thread; the bytes belong to the
// caller.
core::Result<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view raw_path);

// The MIME type for a file served under `path`: the leading bytes decide first
// (PNG, ICO, HTML), except for ".svg" paths; when they give nothing or plain
// text, the extension after the last "." does, and an unknown extension gives
// "text/html".
std::string mime_type_for(std::string_view path, std::span<const std::uint8_t> content);

}  // namespace platform
