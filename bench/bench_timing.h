#pragma once
// Timing helpers the benchmarks share: milliseconds since a moment, a percentile of a sample and
// the range (lowest, highest) of figures over rounds.

#include <algorithm>
#include <chrono>
#include <vector>

using steady = std::chrono::steady_clock;

inline double ms_since(steady::time_point t) {
    return std::chrono::duration<double, std::milli>(steady::now() - t).count();
}

// The value at fraction p (0 to 1) of the sorted sample, nearest rank; 0 for an empty sample.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size() - 1) + 0.5))];
}

struct range {
    double low = 1e300, high = 0;
    void add(double v) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
};
