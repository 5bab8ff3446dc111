// The build-time generator: a folder on disk goes in, a table comes out that
// the runtime lookup reads back byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "apps/desktop/src/assets/asset_bundle.hpp"
#include "apps/desktop/src/assets/perfect_hash_builder.hpp"
#include "tests/platform/assets_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using assets_fixture::bytes;

// A temporary interface folder, removed afterwards.
class FixtureFolder {
public:
    FixtureFolder() {
        // The process id keeps test programs running side by side apart, and the counter keeps
        // folders within one process apart.
        m_root = fs::temp_directory_path() / ("tessaron-assets-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(s_counter++));
        fs::create_directories(m_root);
    }
    ~FixtureFolder() { fs::remove_all(m_root); }
    void write(const std::string& rel, const std::string& content) const {
        const fs::path p = m_root / rel;
        // Keys such as "/assets/nested/deep/inner.mjs" need their parent folders first, as opening
        // a file for writing does not create them.
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before the folder is read. Binary mode keeps the bytes unchanged.
        std::ofstream(p, std::ios::binary) << content;
    }
    const fs::path& root() const { return m_root; }

private:
    static inline int s_counter = 0;
    fs::path m_root;
};

void expect_valid_layout(const std::vector<platform::Displacement>& pairs, std::size_t n) {
    // Five keys share a pair, rounded up: n = 5 gives 1 pair, n = 6 gives 2 and n = 27 gives 6.
    EXPECT_EQ(pairs.size(), (n + 4) / 5);
    for (const auto& p : pairs) {
        EXPECT_LT(p.d1, n);
        EXPECT_LT(p.d2, n);
    }
}

TEST(AssetGenerator, RoundTripOverAFolder) {
    FixtureFolder dir;
    std::map<std::string, std::string> written;
    for (const auto& f : assets_fixture::files()) {
        written[f.key] = assets_fixture::text(f.content);
        // The leading "/" has to go: joining a path with an absolute one drops the left side, so
        // the file would land in the root folder of the system instead of the temporary one.
        dir.write(f.key.substr(1), written[f.key]);
    }
    auto files = app::assets::collect_files(dir.root());
    ASSERT_TRUE(files.is_ok()) << files.message();
    ASSERT_EQ(files->size(), written.size());
    auto built = app::assets::build_table(std::move(files.value()));
    ASSERT_TRUE(built.is_ok()) << built.message();

    const std::size_t n = built->entries.size();
    expect_valid_layout(built->displacements, n);
    // The view's entries point into the built table, so the table has to outlive the view and stay
    // unchanged while it is in use.
    const app::assets::TableView view(*built);
    const platform::AssetProvider provider(view.table());
    std::set<std::string> seen;
    for (std::size_t slot = 0; slot < n; ++slot) {
        const std::string& key = built->entries[slot].key;
        seen.insert(key);
        // An entry's position in the table is its slot. The lookup has to compute that same number
        // from the key alone, or it would compare against the wrong entry.
        EXPECT_EQ(platform::candidate_slot(view.table().files, key), slot) << key;
        auto content = provider.get(platform::AssetKey::from_path(key));
        ASSERT_TRUE(content) << key;
        // The provider returns the stored bytes as they are, so even "/bad.html" with its invalid
        // UTF-8 matches. The replacement of bad bytes happens later, in resolve_asset.
        EXPECT_EQ(assets_fixture::text(*content), written[key]) << key;
    }
    EXPECT_EQ(seen.size(), written.size());  // every key, each on its own slot
    EXPECT_TRUE(seen.count("/assets/nested/deep/inner.mjs"));
    // The fixture holds three files the build-time check must refuse.
    auto checked = app::assets::check_table(*built);
    ASSERT_FALSE(checked.is_ok());
    const std::string& report = checked.message();
    // The report has one line for each refused file, so counting line ends proves that no other
    // file was refused.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3) << report;
    for (const char* key : {"\"/assets/odd.xyz\"", "\"/assets/image.txt\"", "\"/bad.html\""})
        EXPECT_NE(report.find(key), std::string::npos) << key;
}

TEST(AssetGenerator, ScriptHashesInCaseInsensitiveNameOrder) {
    // The contents are all different, so a swap in the order of the hashes shows up. The style
    // sheet, the image and the page add no hash: seven files give four.
    std::vector<app::assets::SourceFile> files = {
        {"/index.html", bytes("<html></html>")},
        {"/assets/Zeta-1.js", bytes("z")},
        {"/assets/vendor-ui-2.js", bytes("v")},
        {"/assets/alpha-3.js", bytes("abc")},
        {"/assets/Beta-4.mjs", bytes("b")},
        {"/assets/style.css", bytes("body{}")},
        {"/logo.png", bytes(assets_fixture::kPng)},
    };
    auto built = app::assets::build_table(files, 1);
    ASSERT_TRUE(built.is_ok()) << built.message();
    // The order is alpha, Beta, vendor, Zeta. A plain byte comparison would put Beta and Zeta
    // first, since capitals sort before small letters.
    const std::vector<std::string> want = {
        // SHA-256("abc") = ba7816bf..., the standard test vector.
        "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='",
        app::assets::sha256_source(bytes("b")),
        app::assets::sha256_source(bytes("v")),
        app::assets::sha256_source(bytes("z")),
    };
    EXPECT_EQ(built->script_hashes, want);
}

TEST(AssetGenerator, PerfectHashForManySizes) {
    // The sizes sit on both sides of the step between pairs: 1, 2 and 5 keys use one pair, 6 keys
    // use two, and 600 keys use 120.
    for (std::size_t n : {1u, 2u, 5u, 6u, 27u, 100u, 600u}) {
        SCOPED_TRACE(n);
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/chunk-" + std::to_string(i * 7919) + ".js");
        auto layout = app::assets::build_perfect_hash(keys);
        ASSERT_TRUE(layout.is_ok()) << layout.message();
        expect_valid_layout(layout->displacements, n);
        ASSERT_EQ(layout->key_at_slot.size(), n);
        // Every key lands on the slot recorded for it, and slots are distinct.
        std::set<std::size_t> used;
        for (std::size_t slot = 0; slot < n; ++slot) {
            const std::size_t k = layout->key_at_slot[slot];
            ASSERT_LT(k, n);
            // The set collects key numbers. With n slots and each number below n, n distinct
            // numbers mean that each key has exactly one slot.
            used.insert(k);
            // This repeats the runtime lookup by hand: one part of the hash, modulo the number of
            // pairs, picks the pair, which then shifts the key to its slot among n.
            const auto h = platform::slot_hash(layout->hash_key, keys[k]);
            EXPECT_EQ(platform::slot_of(h, layout->displacements[h.g % layout->displacements.size()], n), slot);
        }
        EXPECT_EQ(used.size(), n);
        // Reproducible: the same keys give the same layout.
        auto again = app::assets::build_perfect_hash(keys);
        EXPECT_EQ(again->hash_key, layout->hash_key);
    }
}

TEST(AssetGenerator, RefusesWhatCannotBeServed) {
    struct Case {
        const char* name;
        std::vector<app::assets::SourceFile> files;
        std::string_view error_part;
    };
    const Case cases[] = {
        {"no entry page", {{"/assets/x.js", bytes("1")}}, "no index.html"},
        {"font falls to text/html",
         {{"/index.html", bytes("<html></html>")}, {"/assets/f.woff2", bytes("wOF2")}},
         "\"/assets/f.woff2\": unexpected kind of file: it would be served as \"text/html\""},
        {"script that sniffs as HTML",
         {{"/index.html", bytes("<html></html>")}, {"/assets/x.js", bytes("<!doctype html>")}},
         "\"/assets/x.js\": served as \"text/html\" instead of \"text/javascript\""},
        {"entry page not UTF-8", {{"/index.html", bytes("<html>\xff</html>")}}, "not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = app::assets::build_table(c.files, 1);
        // Either step may refuse the files: a missing entry page stops the build, while a wrong
        // type is found by the check afterwards. If both accept, the error stays empty, and the
        // search below fails because no expected part is empty.
        std::string error = built.is_ok() ? "" : built.message();
        if (built.is_ok()) {
            auto checked = app::assets::check_table(*built);
            error = checked.is_ok() ? "" : checked.message();
        }
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
    // Two equal keys hash alike and can never get separate slots, so the builder has to report an
    // error rather than go on searching.
    EXPECT_FALSE(app::assets::build_perfect_hash({"/a", "/b", "/a"}).is_ok());
}

TEST(AssetGenerator, CollectFilesErrors) {
    EXPECT_FALSE(app::assets::collect_files("/nonexistent/tessaron/dist").is_ok());
    FixtureFolder dir;
    dir.write("index.html", "<html></html>");
    // A backslash is a legal character in a Linux file name, but key normalisation treats it as a
    // separator. Such a file could never be looked up under its own name, so collecting refuses it
    // and names it.
    dir.write("a\\b.js", "x");
    auto files = app::assets::collect_files(dir.root());
    ASSERT_FALSE(files.is_ok());
    EXPECT_NE(files.message().find("a\\b.js"), std::string::npos);
}

TEST(AssetGenerator, SourceEmbedsTheDataFile) {
    const auto& built = assets_fixture::table();
    auto source = app::assets::table_source(built, "/tmp/x/embedded_assets.bin");
    ASSERT_TRUE(source.is_ok());
    // The directive stands inside a C++ string literal in the generated source, so the quotes
    // around the path appear there with a backslash before each.
    EXPECT_NE(source->find(".incbin \\\"/tmp/x/embedded_assets.bin\\\""), std::string::npos);
    // Keys are C++ string literals whatever they hold.
    EXPECT_NE(source->find("\"/assets/100%.js\""), std::string::npos);
    // A quote in the path would end the quoted file name early, so the source is refused instead
    // of being written broken.
    EXPECT_FALSE(app::assets::table_source(built, "/tmp/a\"b.bin").is_ok());
}

}  // namespace
