// Prints how long the app scheme takes to answer each embedded file: the
// perfect-hash lookup plus a full Brotli decompression, which happens on
// every request. Run: build/bench/assets/tessaron_resolve_bench [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/desktop/src/assets/embedded_assets.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Takes its own copy to sort, so the caller's samples keep their order. The vector must hold at
// least one value, which both callers ensure. For an even count it returns the upper of the two
// middle values: 50 samples give v[25], the 26th smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // atoi turns text that is not a number into 0, and the clamp raises that to 1, so each file
    // has at least one sample for median and max_element.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const platform::AssetTable& table = app::embedded_assets();

    struct Row {
        std::string key;
        std::size_t stored, served;
        double median_us, p_max_us;
    };
    std::vector<Row> rows;
    for (const platform::AssetEntry& entry : table.files.entries) {
        std::vector<double> us;
        std::size_t served = 0;
        for (int i = 0; i < runs; ++i) {
            const auto t0 = Clock::now();
            // The result outlives t1, so freeing the served bytes is not part of the measured
            // time.
            auto r = platform::resolve_asset(table, entry.key);
            const auto t1 = Clock::now();
            if (!r.is_ok()) {
                std::fprintf(stderr, "%s: %s\n", std::string(entry.key).c_str(), r.message().c_str());
                return 1;
            }
            served = r->bytes.size();
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        rows.push_back({std::string(entry.key), entry.data.size(), served, median(us),
                        *std::max_element(us.begin(), us.end())});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.served > b.served; });

    // Lookup alone: a key that is absent costs one hash and one comparison.
    std::vector<double> lookup_ns;
    for (int i = 0; i < 1000; ++i) {
        const auto t0 = Clock::now();
        // The volatile store keeps the compiler from dropping a result that nothing reads.
        volatile bool found = platform::find_entry(table.files, "/assets/not-there.js") != nullptr;
        (void)found;
        lookup_ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    }

    std::printf("%-48s %10s %10s %10s %10s %9s\n", "file", "stored", "served", "median us", "max us", "MB/s");
    std::size_t stored_total = 0, served_total = 0;
    double us_total = 0;
    for (const Row& r : rows) {
        // Bytes per microsecond equal MB/s, so no scaling is needed: 1,000,000 bytes in 2,000 us
        // print as 500.0.
        std::printf("%-48s %10zu %10zu %10.1f %10.1f %9.1f\n", r.key.c_str(), r.stored, r.served, r.median_us,
                    r.p_max_us, r.served / r.median_us);
        stored_total += r.stored;
        served_total += r.served;
        // Sums the medians, so the total row estimates one request for each file, made one after
        // the other.
        us_total += r.median_us;
    }
    std::printf("%-48s %10zu %10zu %10.1f\n", "all files, one request each", stored_total, served_total, us_total);
    std::printf("absent-key lookup: median %.0f ns over 1000 runs (%d runs per file above)\n", median(lookup_ns),
                runs);
    return 0;
}
