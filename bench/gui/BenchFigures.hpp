#pragma once
// The arithmetic the window benchmarks share: durations in milliseconds and
// percentiles of a set of samples.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

inline double milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The sample at `fraction` (0 the smallest, 1 the largest); NaN without samples.
inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * values.size()));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

inline double median(const std::vector<double>& values) {
    return percentile(values, 0.5);
}
