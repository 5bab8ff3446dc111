// Keys and the provider's read-only access to a table.

#include "platform/assets/asset_table.hpp"

namespace platform {

// Cuts the path at each separator and puts "/" before every component it keeps, so "a//b/./c/"
// becomes "/a/b/c".
AssetKey AssetKey::from_path(std::string_view path) {
    std::string key;
    key.reserve(path.size() + 1);
    std::size_t start = 0;
    while (start <= path.size()) {
        // Both separators count: a literal "\" can arrive percent-encoded.
        const std::size_t end = path.find_first_of("/\\", start);
        // Without replacing npos by the path's size, stop + 1 would wrap to 0 and the scan would
        // start over instead of ending.
        const std::size_t stop = end == std::string_view::npos ? path.size() : end;
        const std::string_view part = path.substr(start, stop - start);
        if (!part.empty() && part != ".") {
            key += '/';
            key += part;
        }
        start = stop + 1;
    }
    // Nothing was kept, as for "", "/" or "./", so the key is the root.
    if (key.empty()) key.push_back('/');
    return AssetKey(std::move(key));
}

std::optional<std::vector<std::uint8_t>> AssetProvider::get(const AssetKey& key) const {
    const AssetEntry* entry = find_entry(m_table.files, key.str());
    if (!entry) return std::nullopt;
    return brotli_decompress(entry->data);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetProvider::iter() const {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
    out.reserve(m_table.files.entries.size());
    // The views point into the table's constant data, not into the provider, so they stay valid
    // after the provider is gone.
    for (const AssetEntry& e : m_table.files.entries) out.emplace_back(e.key, e.data);
    return out;
}

std::vector<ScriptHash> AssetProvider::csp_hashes(const AssetKey& page) const {
    // The shared hashes are copied first because the result differs per page; a page without an
    // entry gets just these.
    std::vector<ScriptHash> out(m_table.script_hashes.begin(), m_table.script_hashes.end());
    if (const PageHashes* own = find_entry(m_table.page_hashes, page.str()))
        out.insert(out.end(), own->hashes.begin(), own->hashes.end());
    return out;
}

}  // namespace platform
