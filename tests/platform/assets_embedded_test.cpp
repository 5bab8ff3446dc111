// The table compiled into the program: every file of the built interface is
// there, at the right offset in the embedded data, and served as its type.

#include <gtest/gtest.h>

#include <filesystem>

#include "apps/desktop/src/assets/asset_bundle.hpp"
#include "apps/desktop/src/assets/embedded_assets.hpp"

namespace {

TEST(EmbeddedAssets, ServeEveryFileOfTheInterfaceFolder) {
    // The folder is a compile-time macro and has to be the one the embedded table was generated
    // from; a file added or removed since then breaks the size check below.
    auto on_disk = app::assets::collect_files(TESSARON_UI_DIST);
    ASSERT_TRUE(on_disk.is_ok()) << on_disk.message();
    const platform::AssetTable& table = app::embedded_assets();
    ASSERT_EQ(table.files.entries.size(), on_disk->size());
    // One displacement pair serves up to five keys, rounded up: 27 files need (27 + 4) / 5 = 6
    // pairs.
    EXPECT_EQ(table.files.displacements.size(), (on_disk->size() + 4) / 5);

    std::size_t scripts = 0;
    for (const auto& file : *on_disk) {
        SCOPED_TRACE(file.key);
        scripts += app::assets::is_script_key(file.key);
        ASSERT_NE(platform::find_entry(table.files, file.key), nullptr);
        auto served = platform::resolve_asset(table, file.key);
        ASSERT_TRUE(served.is_ok()) << served.message();
        EXPECT_TRUE(served->bytes == file.content);
        // A key without an expected type is compared with "?", so it fails here under its own name
        // instead of passing unnoticed.
        EXPECT_EQ(served->mime, app::assets::expected_mime(file.key).value_or("?"));
    }
    EXPECT_EQ(table.script_hashes.size(), scripts);
    for (const auto& hash : table.script_hashes) {
        // A SHA-256 digest is 32 bytes, which base64 writes as 44 characters ending in a single
        // "="; the closing quote follows it.
        EXPECT_TRUE(hash.text.starts_with("'sha256-") && hash.text.ends_with("='")) << hash.text;
    }
    EXPECT_TRUE(table.page_hashes.entries.empty());

    // No file has this key, so the entry page answers.
    auto entry = platform::resolve_asset(table, "/instance/7");
    ASSERT_TRUE(entry.is_ok());
    EXPECT_EQ(entry->mime, "text/html");
}

}  // namespace
