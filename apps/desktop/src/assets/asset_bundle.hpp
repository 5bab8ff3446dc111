#pragma once
// Build-time side of the embedded asset table: reads the interface folder,
// compresses every file, hashes the scripts, lays the files out in a
// perfect-hash map and checks the result through the runtime lookup.
// Used by the embed_assets tool and by tests; never linked into the program.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/common/result.hpp"
#include "platform/assets/asset_table.hpp"

namespace app::assets {

struct SourceFile {
    std::string key;  // "/" + path below the folder, "/" as separator
    std::vector<std::uint8_t> content;
};

// Every regular file below `root`, sorted by key. Fails on a file name that
// the lookup could never reach (one holding "\").
core::Result<std::vector<SourceFile>> collect_files(const std::filesystem::path& root);

// One Brotli stream with a 22-bit window.
core::Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> data, int quality);

// "'sha256-" + standard Base64 (padded) of the SHA-256 of `data` + "'".
std::string sha256_source(std::span<const std::uint8_t> data);

// Keys that get a script hash: ".js" and ".mjs" files.
bool is_script_key(std::string_view key);

struct BuiltEntry {
    std::string key;
    std::vector<std::uint8_t> compressed;
    std::vector<std::uint8_t> original;
};

struct BuiltTable {
    std::vector<BuiltEntry> entries;  // in slot order
    std::vector<platform::Displacement> displacements;
    std::uint64_t hash_key = 0;
    std::vector<std::string> script_hashes;  // file names in case-insensitive order
    std::uint64_t page_hash_key = 0;         // of the empty per-page map
};

constexpr int kDefaultQuality = 11;

// Compresses, hashes and lays out `files`. Fails without "/index.html".
core::Result<BuiltTable> build_table(std::vector<SourceFile> files, int quality = kDefaultQuality);

// A platform::AssetTable that views a BuiltTable; `built` must outlive it.
class TableView {
public:
    explicit TableView(const BuiltTable& built);
    TableView(const TableView&) = delete;
    TableView& operator=(const TableView&) = delete;
    const platform::AssetTable& table() const { return m_table; }

private:
    std::vector<platform::AssetEntry> m_entries;
    std::vector<platform::ScriptHash> m_hashes;
    platform::AssetTable m_table;
};

// The type a file with this key must be served as, or nothing for a kind of
// file the interface is not expected to contain.
std::optional<std::string> expected_mime(std::string_view key);

// Requests every key through resolve_asset as the web view would (percent-
// encoded) and checks that the file itself comes back, byte for byte, with the
// type its extension calls for. The error lists every problem found.
core::Result<void> check_table(const BuiltTable& built);

// The concatenated compressed data, in slot order.
std::vector<std::uint8_t> table_blob(const BuiltTable& built);

// C++ source defining app::embedded_assets() over the blob file at
// `blob_path` (embedded with .incbin, so no giant array literal is compiled).
core::Result<std::string> table_source(const BuiltTable& built, const std::string& blob_path);

}  // namespace app::assets
