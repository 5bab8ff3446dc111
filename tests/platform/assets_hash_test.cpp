// SipHash-1-3-128 and the perfect-hash slot formula, checked against a table
// whose key and displacement pairs were produced by another implementation.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/assets/asset_table.hpp"

namespace {

using platform::AssetEntry;
using platform::Displacement;

// The hash key, the pairs and the slot order below belong together: changing any one of them moves
// keys to other slots. The 27 entries need (27 + 4) / 5 = 6 pairs.
constexpr std::uint64_t kHashKey = 0xd6a93334aeb97f8dULL;
constexpr Displacement kPairs[] = {{0, 5}, {9, 20}, {0, 23}, {0, 0}, {2, 5}, {3, 13}};

// Slot order of the reference table; the five unnamed vendor chunks are
// stand-ins that no test looks up.
const std::array<std::string_view, 27> kSlots = {
    "/assets/Modal-CKY9uYdy.js",
    "/index.html",
    "/assets/index-CUc60Cdo.js",
    "/assets/FileManager-W0c9nlZx.js",
    "/assets/AIKeyManagementPage-BUVMGMj8.js",
    "/assets/MyContributionPage-DdSZzSmK.js",
    "(vendor 6)",
    "/assets/FileManager-CFbL2ovg.css",
    "/assets/SequenceListPage-CbxWwrrj.js",
    "/assets/FolderDetailsPage-BZ9_CthO.js",
    "/assets/SequenceEditPage-D7DHJC_i.js",
    "/assets/GlassContainer-0n1X6X3g.js",
    "(vendor 12)",
    "/assets/index-BWHQz9TX.js",
    "/assets/HomePage-D5e1kbMB.css",
    "/assets/index-DHwkbJIU.css",
    "/assets/InstanceDetailsPage-CKIkTFqe.js",
    "/assets/logo-4lrz9MJ3.png",
    "/assets/AICredentialModal-CZSAVsiO.js",
    "(vendor 19)",
    "/assets/StressTest-BO6EZ9jZ.js",
    "(vendor 21)",
    "/assets/MarketplacePage-DNzqRq2c.js",
    "/assets/index-BETjInrz.js",
    "/assets/favicon-DyZvcKdX.ico",
    "(vendor 25)",
    "/assets/HomePage-CG849nmw.js",
};

// The map refers to the entries array of the same object rather than holding its own. A copied
// object would have a map that still points into the original, so tests build one in place.
struct ReferenceMap {
    std::array<AssetEntry, 27> entries{};
    platform::PerfectHashMap<AssetEntry> map;
    ReferenceMap() {
        for (std::size_t i = 0; i < kSlots.size(); ++i) entries[i] = AssetEntry{kSlots[i], {}};
        map = {kPairs, entries, kHashKey};
    }
};

TEST(AssetHash, EveryNamedKeyLandsOnItsSlot) {
    const ReferenceMap ref;
    int named = 0;
    for (std::size_t slot = 0; slot < kSlots.size(); ++slot) {
        if (kSlots[slot].front() != '/') continue;
        ++named;
        SCOPED_TRACE(std::string(kSlots[slot]));
        EXPECT_EQ(platform::candidate_slot(ref.map, kSlots[slot]), slot);
        const AssetEntry* found = platform::find_entry(ref.map, kSlots[slot]);
        ASSERT_NE(found, nullptr);
        // The address is compared, not just the key, so the lookup is shown to return the stored
        // entry itself.
        EXPECT_EQ(found, &ref.entries[slot]);
    }
    EXPECT_EQ(named, 22);
}

TEST(AssetHash, KeysOnAnOccupiedSlotAreAbsent) {
    const ReferenceMap ref;
    struct Case {
        std::string_view key;
        std::size_t slot;
    };
    // The hash gives a slot for absent keys too. "/index.htm" lands on slot 1, where "/index.html"
    // lives, so only the comparison of the full key can tell that it is missing.
    for (const Case c : {Case{"/index.htm", 1}, Case{"/assets/index-BETjInrz.js/", 24}}) {
        SCOPED_TRACE(std::string(c.key));
        EXPECT_EQ(platform::candidate_slot(ref.map, c.key), c.slot);
        EXPECT_EQ(platform::find_entry(ref.map, c.key), nullptr);
    }
}

TEST(AssetHash, MapWithoutPairsOrEntriesHasNoKeys) {
    const ReferenceMap ref;
    // The pair is picked modulo the number of pairs, so an empty list has to be caught before that
    // division.
    platform::PerfectHashMap<AssetEntry> no_pairs{{}, ref.entries, kHashKey};
    EXPECT_FALSE(platform::candidate_slot(no_pairs, "/index.html"));
    EXPECT_EQ(platform::find_entry(no_pairs, "/index.html"), nullptr);
    // The slot is taken modulo the number of entries, so zero entries need the same early exit
    // even when pairs exist.
    platform::PerfectHashMap<AssetEntry> no_entries{kPairs, {}, kHashKey};
    EXPECT_EQ(platform::find_entry(no_entries, "/index.html"), nullptr);
}

}  // namespace
