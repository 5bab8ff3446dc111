#pragma once
// One clock for the benchmark programs and their driver: CLOCK_MONOTONIC in
// nanoseconds (Node's process.hrtime.bigint() reads the same clock).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace bench {

inline std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Collects the arrival times of sequential pings and prints their gaps.
class PingTimer {
public:
    void arrive() { m_arrivals.push_back(now_ns()); }
    void report() {
        std::vector<double> gaps_us;
        for (std::size_t i = 1; i < m_arrivals.size(); ++i) gaps_us.push_back((m_arrivals[i] - m_arrivals[i - 1]) / 1000.0);
        std::sort(gaps_us.begin(), gaps_us.end());
        auto at = [&](double q) { return gaps_us.empty() ? 0.0 : gaps_us[std::min(gaps_us.size() - 1, std::size_t(q * gaps_us.size()))]; };
        std::printf("pings %zu median_us %.1f p99_us %.1f\n", gaps_us.size() + 1, at(0.5), at(0.99));
        std::fflush(stdout);
        m_arrivals.clear();
    }

private:
    std::vector<std::int64_t> m_arrivals;
};

}  // namespace bench
