// Fuzzes the app scheme's resolver. The first input byte picks the mode:
//  even: the rest is a request path, resolved against a small table;
//  odd:  the rest is the stored data of "/fuzz.js", which is then requested.
// Whatever comes in, the entry page is intact, so every request must be
// answered; a failure to answer is a fault, and so is any crash.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/desktop/src/assets/perfect_hash_builder.hpp"
#include "platform/assets/asset_table.hpp"

namespace {

// Brotli streams (window 22) of small files.
const std::uint8_t kIndex[] = {0x1b, 0x2d, 0x00, 0x38, 0xa5, 0x78, 0x7c, 0x5a, 0x90, 0x45, 0x18,
                               0x11, 0x46, 0x1f, 0xc0, 0x90, 0x43, 0x8f, 0x33, 0x90, 0xc7, 0x1c};
const std::uint8_t kApp[] = {0x0b, 0x0a, 0x80, 0x65, 0x78, 0x70, 0x6f, 0x72, 0x74, 0x20, 0x63, 0x6f, 0x6e,
                             0x73, 0x74, 0x20, 0x61, 0x70, 0x70, 0x20, 0x3d, 0x20, 0x31, 0x3b, 0x03};
const std::uint8_t kStyle[] = {0x1b, 0x12, 0x00, 0xf8, 0xa5, 0x41, 0x76, 0xf6, 0xfa, 0xa6,
                               0x20, 0x9a, 0x7c, 0x52, 0x23, 0xa4, 0xc2, 0x26, 0xca, 0x01};
const std::uint8_t kDocs[] = {0x1b, 0x1d, 0x00, 0xf8, 0xc5, 0x29, 0xc7, 0xd2, 0x32, 0x29, 0x08, 0xfa, 0x0e,
                              0x7f, 0xd1, 0x22, 0x4e, 0x69, 0x02, 0x0c, 0xc8, 0x4f, 0x99, 0xe3, 0xd5, 0x09};
const std::uint8_t kAbout[] = {0x1b, 0x1a, 0x00, 0xf8, 0xa5, 0x7c, 0xe0, 0x52, 0x90, 0x49,
                               0x86, 0xc9, 0x22, 0x98, 0xf1, 0x67, 0xdf, 0x2c, 0x1a};

struct Fixture {
    std::vector<platform::AssetEntry> entries;
    std::vector<platform::Displacement> pairs;
    std::size_t fuzz_slot = 0;
    platform::AssetTable table;

    Fixture() {
        const std::vector<platform::AssetEntry> files = {
            {"/index.html", kIndex}, {"/assets/app.js", kApp},     {"/assets/style.css", kStyle},
            {"/docs/index.html", kDocs}, {"/about.html", kAbout}, {"/fuzz.js", {}},
        };
        std::vector<std::string> keys;
        for (const auto& f : files) keys.emplace_back(f.key);
        auto layout = app::assets::build_perfect_hash(keys);
        if (!layout) std::abort();
        pairs = layout->displacements;
        for (std::size_t slot = 0; slot < files.size(); ++slot) {
            entries.push_back(files[layout->key_at_slot[slot]]);
            if (entries.back().key == "/fuzz.js") fuzz_slot = slot;
        }
        table.files = {pairs, entries, layout->hash_key};
    }
};

void check_key_shape(const std::string& key) {
    // "/" alone, or "/" + components with no empty or "." component.
    if (key.empty() || key[0] != '/') std::abort();
    if (key.size() > 1 && key.back() == '/') std::abort();
    if (key.find("//") != std::string::npos || key.find('\\') != std::string::npos) std::abort();
    if (key.find("/./") != std::string::npos || key.ends_with("/.")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        check_key_shape(platform::AssetKey::from_path(rest).str());
        auto served = platform::resolve_asset(fixture.table, rest);
        if (!served.is_ok() || served->mime.empty()) std::abort();
    } else {
        fixture.entries[fixture.fuzz_slot].data = {data + 1, size - 1};
        auto served = platform::resolve_asset(fixture.table, "/fuzz.js");
        if (!served.is_ok()) std::abort();
        fixture.entries[fixture.fuzz_slot].data = {};
    }
    return 0;
}
