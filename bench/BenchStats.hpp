#pragma once
// Figures the benchmarks take alike: the median of a run's samples, and how
// often a thread of this process gave up the processor (its wake-ups, on
// Linux). Any thread.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace lumvara {

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// -1 where the system does not tell.
inline long voluntarySwitches(long threadId) {
    std::ifstream status("/proc/self/task/" + std::to_string(threadId) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(24));
    }
    return -1;
}

}  // namespace lumvara
