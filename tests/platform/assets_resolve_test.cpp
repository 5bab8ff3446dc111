// resolve_asset over a table built by the real generator: fall-backs, path
// normalisation, MIME rules, failed decompression and concurrent reads.

#include <gtest/gtest.h>

#include <thread>

#include "platform/assets/asset_table.hpp"
#include "tests/platform/assets_fixture.hpp"

namespace {

using assets_fixture::text;

// Expected bytes come from the source list, not from the table, so a fault in packing or lookup
// cannot hide itself. An unknown key returns a sentence that no fixture file contains, which makes
// a mistyped expectation fail.
std::string content_of(std::string_view key) {
    for (const auto& f : assets_fixture::files()) {
        if (f.key == key) return text(f.content);
    }
    return "(no such fixture file)";
}

TEST(ResolveAsset, PathsAndFallBacks) {
    const app::assets::TableView view(assets_fixture::table());
    struct Case {
        std::string_view raw;
        std::string_view served;  // the fixture file whose bytes come back
    };
    // Keys are tried in the order: the path itself, the path with ".html", the path with
    // "/index.html", then the entry page. "/docs" shows the third step, as neither "/docs" nor
    // "/docs.html" exists. Percent-decoding happens once and before separators are handled, which
    // is why "%5C" splits the path like a typed backslash.
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"//", "/index.html"},
        {"/assets/x.js/", "/assets/x.js"},            // one trailing "/" removed first
        {"/assets/x%2Djs.js", "/assets/x-js.js"},     // percent-decoded
        {"/assets/x%2djs.js", "/assets/x-js.js"},
        {"/instance/7", "/index.html"},               // router path: nothing matches
        {"/about", "/about.html"},                    // + ".html"
        {"/docs", "/docs/index.html"},                // + "/index.html"
        {"/docs/", "/docs/index.html"},
        {"/assets\\x.js", "/assets/x.js"},            // "\" separates too
        {"/assets%5Cx.js", "/assets/x.js"},
        {"/assets/./x.js", "/assets/x.js"},
        {"/assets//x.js", "/assets/x.js"},
        {"/assets/../about.html", "/index.html"},     // ".." kept, never resolved
        {"/assets/%2e%2e/about.html", "/index.html"},
        {"%FF", "/index.html"},                       // invalid UTF-8 after decoding
        {"/assets/100%.js", "/assets/100%.js"},       // "%" without two hex digits stays
        {"/assets/100%25.js", "/assets/100%.js"},
        {"/assets/x.js%", "/index.html"},
        {"/assets/missing.js", "/index.html"},
        {"/assets/nested/deep/inner.mjs", "/assets/nested/deep/inner.mjs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.raw));
        auto r = platform::resolve_asset(view.table(), c.raw);
        ASSERT_TRUE(r.is_ok()) << r.message();
        // The files expected in this table all differ in content, so the bytes alone tell which
        // one answered.
        EXPECT_EQ(text(r->bytes), content_of(c.served));
    }
}

TEST(ResolveAsset, MimeTypeFromContentThenRequestedPath) {
    const app::assets::TableView view(assets_fixture::table());
    struct Case {
        std::string_view raw;
        std::string_view mime;
    };
    // The type follows the bytes really served. "/assets/missing.js" ends like a script, but the
    // entry page comes back and its doctype is recognised first, so the page is not labelled as
    // JavaScript.
    const Case cases[] = {
        {"/", "text/html"},
        {"/index.html", "text/html"},
        {"/about", "text/html"},
        {"/assets/x.js", "text/javascript"},
        {"/assets/nested/deep/inner.mjs", "text/javascript"},
        {"/assets/style.css", "text/css"},
        {"/assets/logo.png", "image/png"},
        {"/assets/favicon.ico", "image/vnd.microsoft.icon"},
        {"/assets/pic.svg", "image/svg+xml"},           // content looks like HTML; ".svg" skips sniffing
        {"/assets/data.json", "application/json"},
        {"/assets/notes.txt", "text/plain"},
        {"/assets/image.txt", "image/png"},             // content decides before the extension
        {"/assets/odd.xyz", "text/html"},               // unknown extension
        {"/assets/missing.js", "text/html"},            // entry page served for a script path
        {"/assets/missing.css", "text/html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.raw));
        auto r = platform::resolve_asset(view.table(), c.raw);
        ASSERT_TRUE(r.is_ok()) << r.message();
        EXPECT_EQ(r->mime, c.mime);
    }
}

TEST(ResolveAsset, SnifferAndExtensionTable) {
    const auto b = assets_fixture::bytes;
    struct Case {
        std::string_view path;
        // The content is an owning string because some cases hold zero bytes and are made from
        // temporaries; a view would be left pointing at freed memory.
        std::string content;
        std::string_view mime;
    };
    // The same four icon bytes appear twice: under "a.svg" the extension wins without a look at
    // the content, under "a.txt" the content wins. A path with no known extension ends up as HTML
    // unless its content is recognised.
    const Case cases[] = {
        {"a.js", "\xEF\xBB\xBF  \n<!DOCTYPE HTML>", "text/html"},  // BOM, blanks, any case
        {"a.js", "<html>", "text/html"},
        {"a.js", "<head>", "text/html"},
        {"a.js", "<body class=x>", "text/html"},
        {"a.js", "<!-- c -->", "text/html"},
        {"a.js", "<header>", "text/javascript"},  // not the tag "<head"
        {"a.js", "<html", "text/javascript"},     // tag never closed
        {"a.css", "", "text/css"},
        {"a.less", "x", "text/css"}, {"a.sass", "x", "text/css"}, {"a.styl", "x", "text/css"},
        {"a.csv", "1,2", "text/csv"},
        {"a.jsonld", "{}", "application/ld+json"},
        {"a.mp4", "....", "video/mp4"},
        {"a.bin", "\x01\x02", "application/octet-stream"},
        {"a.rtf", "{\\rtf1}", "application/rtf"},
        {"a.JS", "x", "text/html"},  // the table is exact
        {"a", "x", "text/html"},
        {"a.svg", std::string("\0\0\1\0", 4), "image/svg+xml"},
        {"a.txt", std::string("\0\0\1\0", 4), "image/vnd.microsoft.icon"},
        {"dir.v2/file", "x", "text/html"},  // text after the last "." is "v2/file"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " <- " + c.content);
        EXPECT_EQ(platform::mime_type_for(c.path, b(c.content)), c.mime);
    }
}

TEST(ResolveAsset, HtmlGetsALossyUtf8PassAndNothingElseDoes) {
    const app::assets::TableView view(assets_fixture::table());
    auto html = platform::resolve_asset(view.table(), "/bad.html");
    ASSERT_TRUE(html.is_ok());
    // Each invalid byte is replaced on its own: 0xFF and 0xFE become two U+FFFD characters of
    // three bytes each, so 15 stored bytes are served as 19.
    EXPECT_EQ(text(html->bytes), "<html>\xEF\xBF\xBD\xEF\xBF\xBD</html>");
    auto script = platform::resolve_asset(view.table(), "/assets/raw.js");
    ASSERT_TRUE(script.is_ok());
    // The script keeps its lone 0xFF byte, since replacing it would change the file and break its
    // published hash.
    EXPECT_EQ(text(script->bytes), content_of("/assets/raw.js"));
}

// A copy of the fixture table in which some entries' data is damaged.
struct DamagedTable {
    // This is a deep enough copy to damage freely: the shared fixture table stays intact for the
    // other tests.
    app::assets::BuiltTable built = assets_fixture::table();
    void damage(std::string_view key, bool truncate) {
        for (auto& e : built.entries) {
            if (e.key != key) continue;
            // Half a stream may still decode to some valid output at the start. It has to count as
            // a failure all the same, not as a shorter file.
            if (truncate) e.compressed.resize(e.compressed.size() / 2);
            else std::fill(e.compressed.begin(), e.compressed.end(), 0xFF);
        }
    }
};

TEST(ResolveAsset, DataThatDoesNotDecompressCountsAsMissing) {
    for (bool truncate : {false, true}) {
        SCOPED_TRACE(truncate ? "truncated" : "corrupted");
        DamagedTable t;
        t.damage("/assets/big.js", truncate);
        t.damage("/about.html", truncate);
        // The view is made after the damage because it points at the compressed data, which has a
        // new length once truncated.
        const app::assets::TableView view(t.built);
        const platform::AssetProvider provider(view.table());
        EXPECT_FALSE(provider.get(platform::AssetKey::from_path("/assets/big.js")));

        auto script = platform::resolve_asset(view.table(), "/assets/big.js");
        ASSERT_TRUE(script.is_ok());
        // A file that cannot be decompressed is treated like an absent key, so the search goes on
        // to the entry page, and the type follows that page too.
        EXPECT_EQ(text(script->bytes), assets_fixture::kIndex);
        EXPECT_EQ(script->mime, "text/html");
        // "/about" -> "about.html" fails, "about/index.html" is absent: the entry page.
        auto about = platform::resolve_asset(view.table(), "/about");
        ASSERT_TRUE(about.is_ok());
        EXPECT_EQ(text(about->bytes), assets_fixture::kIndex);
    }
}

TEST(ResolveAsset, NotFoundOnlyWhenTheEntryPageIsUnusable) {
    DamagedTable t;
    t.damage("/index.html", true);
    const app::assets::TableView view(t.built);
    auto r = platform::resolve_asset(view.table(), "/instance/7/");
    ASSERT_FALSE(r.is_ok());
    // The message names the normalised path without its leading "/": the trailing "/" of
    // "/instance/7/" is gone. An empty request is reported as "index.html", the page it stands
    // for.
    EXPECT_EQ(r.message(), "resolve asset \"instance/7\": not found");
    auto empty = platform::resolve_asset(view.table(), "");
    ASSERT_FALSE(empty.is_ok());
    EXPECT_EQ(empty.message(), "resolve asset \"index.html\": not found");
    // One bad entry does not spoil the table: a file with its own sound data never needs the entry
    // page.
    EXPECT_TRUE(platform::resolve_asset(view.table(), "/assets/x.js").is_ok());
}

TEST(BrotliDecompress, EmptyAndGarbageInput) {
    // No bytes at all is not a valid stream and gives no value. An empty file packs to a short
    // stream that decodes to a value holding zero bytes, so callers can tell failure from
    // emptiness.
    EXPECT_FALSE(platform::brotli_decompress({}));
    const std::vector<std::uint8_t> garbage(5000, 0xA5);
    EXPECT_FALSE(platform::brotli_decompress(garbage));
    auto empty_stream = app::assets::brotli_compress({}, 11);
    ASSERT_TRUE(empty_stream.is_ok());
    auto out = platform::brotli_decompress(*empty_stream);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->empty());
}

TEST(BrotliDecompress, OutputOfExactPieceMultiples) {
    // Boundaries where the piece loop could stop early or drop the last piece.
    for (std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                             std::size_t{3 * 4096}, std::size_t{1 << 20}}) {
        // The pattern is uneven, so a lost, repeated or swapped piece changes the result: the
        // first bytes are 0, 221 (7919 / 8 = 989, modulo 256) and 187.
        std::vector<std::uint8_t> data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
        auto packed = app::assets::brotli_compress(data, 5);
        ASSERT_TRUE(packed.is_ok());
        auto out = platform::brotli_decompress(*packed);
        ASSERT_TRUE(out) << size;
        EXPECT_EQ(*out, data) << size;
    }
}

TEST(AssetProvider, EveryGetIsAFreshBuffer) {
    const app::assets::TableView view(assets_fixture::table());
    const platform::AssetProvider provider(view.table());
    // The path has no leading "/" here; normalisation adds it, so the key still matches
    // "/assets/big.js".
    const auto key = platform::AssetKey::from_path("assets/big.js");
    auto first = provider.get(key);
    auto second = provider.get(key);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    // Both results are alive at this point, so different addresses prove separate buffers and not
    // one reused after release.
    EXPECT_NE(first->data(), second->data());
    (*first)[0] = 'X';  // the caller owns it: the next read is unaffected
    // The script starts with "// big", so a "/" here shows that the write above did not reach the
    // stored data or a cache.
    EXPECT_EQ(provider.get(key)->at(0), '/');
}

TEST(AssetProvider, ConcurrentGetsAgree) {
    const app::assets::TableView view(assets_fixture::table());
    const platform::AssetProvider provider(view.table());
    // The large text is made once, before the threads start, and then only read; generating it for
    // each comparison would dominate the run.
    const std::string big = content_of("/assets/big.js");
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing it. All else is
        // captured by reference, which holds because the threads are joined before those objects
        // go out of scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Neighbouring threads ask for different files in the same round and each thread
                // alternates, so large and small reads overlap. State shared between calls would
                // show up as mixed bytes.
                const bool want_big = (i + t) % 2 == 0;
                auto r = platform::resolve_asset(view.table(), want_big ? "/assets/big.js" : "/assets/style.css");
                if (!r.is_ok() || text(r->bytes) != (want_big ? big : content_of("/assets/style.css")))
                    ++mismatches;
            }
        });
    }
    // The joins have to come before the count is read, or late mismatches would be missed.
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(AssetProvider, IterAndCspHashes) {
    const auto& built = assets_fixture::table();
    const app::assets::TableView view(built);
    platform::AssetProvider provider(view.table());
    // Other tests read through a provider without this call, so lookups do not depend on it; here
    // it must leave the contents as they were.
    provider.setup();
    const auto entries = provider.iter();
    ASSERT_EQ(entries.size(), built.entries.size());
    for (std::size_t slot = 0; slot < entries.size(); ++slot) {
        // Entries come out in slot order, not in name order, so they can be compared with the
        // table index by index.
        EXPECT_EQ(entries[slot].first, built.entries[slot].key);
        // Views onto the stored data, not copies.
        EXPECT_EQ(entries[slot].second.data(), built.entries[slot].compressed.data());
    }
    const auto hashes = provider.csp_hashes(platform::AssetKey::from_path("index.html"));
    ASSERT_EQ(hashes.size(), built.script_hashes.size());
    // The entry page gets the hash of every script in the table, in the table's order.
    for (std::size_t i = 0; i < hashes.size(); ++i) EXPECT_EQ(hashes[i].text, built.script_hashes[i]);
}

TEST(AssetKey, Normalisation) {
    struct Case {
        std::string_view path, key;
    };
    // Empty and "." parts are dropped and a leading "/" is added: "a//b/./c/" becomes "/a/b/c",
    // and "./." has nothing left but "/". A ".." stays as an ordinary part, so it never climbs to
    // a parent and the key simply matches no file. "..." is a normal name.
    for (const Case c : {Case{"", "/"}, Case{"/", "/"}, Case{"index.html", "/index.html"},
                         Case{"a//b/./c/", "/a/b/c"}, Case{"a\\b\\..\\c", "/a/b/../c"},
                         Case{"./.", "/"}, Case{"..", "/.."}, Case{"a/.../b", "/a/.../b"}}) {
        EXPECT_EQ(platform::AssetKey::from_path(c.path).str(), c.key) << c.path;
    }
}

}  // namespace
