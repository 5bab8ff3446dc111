// Resolving one request of the app scheme to an embedded file.

#include "core/common/json.hpp"
#include "platform/assets/asset_table.hpp"

namespace platform {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%" followed by two hex digits becomes that byte; any other "%" stays as it
// is. The bytes are then read as UTF-8 with invalid sequences replaced.
std::string percent_decode(std::string_view in) {
    std::string bytes;
    bytes.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 &&
            hex_value(in[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
            continue;
        }
        bytes += in[i];
    }
    return core::lossy_utf8(bytes);
}

}  // namespace

core::Result<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view raw_path) {
    // The order matters: one trailing "/" goes before decoding, one leading
    // "/" after it.
    if (!raw_path.empty() && raw_path.back() == '/') raw_path.remove_suffix(1);
    std::string path = percent_decode(raw_path);
    if (path.empty()) path = "index.html";
    else if (path.front() == '/') path.erase(0, 1);

    const AssetProvider provider(table);
    const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
    for (const std::string& candidate : candidates) {
        const AssetKey key = AssetKey::from_path(candidate);
        std::optional<std::vector<std::uint8_t>> bytes = provider.get(key);
        if (!bytes) continue;  // absent, or its data does not decompress

        if (key.str().ends_with(".html")) {
            const std::string text = core::lossy_utf8(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            bytes->assign(text.begin(), text.end());
        }
        // The requested path, not the served key, picks the type: a missing
        // "x.js" answered with the entry page is sniffed as HTML.
        std::string mime = mime_type_for(path, *bytes);
        return ResolvedAsset{std::move(*bytes), std::move(mime)};
    }
    return core::make_error("resolve asset \"" + path + "\": not found");
}

}  // namespace platform
