// The median of a benchmark's rounds: the middle value, or for an even
// number of rounds the mean of the two middle ones; 0 for none.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace sebench {

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    if (values.size() % 2 == 1) return values[middle];
    const double upper = values[middle];
    return (*std::max_element(values.begin(), values.begin() + middle) + upper) / 2;
}

}  // namespace sebench
