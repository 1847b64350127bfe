#include "doomed_releases.h"

#include <algorithm>
#include <cmath>

#include "margins.h"

namespace dla {

doomed_releases::doomed_releases(const std::vector<step_entry>& releases)
    : doomed_(releases.size()), by_sine_(releases.size()), first_doomed_(releases.size()) {
    for (uint32_t r = 0; r < by_sine_.size(); ++r) by_sine_[r] = r;
    std::stable_sort(by_sine_.begin(), by_sine_.end(), [&](uint32_t a, uint32_t b) {
        return std::fabs(releases[a].sine) < std::fabs(releases[b].sine);
    });
    sine_.reserve(by_sine_.size());
    for (uint32_t r : by_sine_) sine_.push_back(releases[r].sine);
}

void doomed_releases::refresh(const walk_limits& limits, double outer_radius, double reach) {
    const double R = limits.release_distance;
    const double limit = std::max(limits.certain_kill_distance + limits.longest_step, outer_radius + reach);
    const auto tail = std::partition_point(sine_.begin(), sine_.end(), [&](double sb) {
        return !(shrunk(R * std::sqrt(1.0 + sb * sb), float_rounding.relative) > limit);
    });
    const size_t first = static_cast<size_t>(tail - sine_.begin());
    for (size_t i = first; i < first_doomed_; ++i) doomed_[by_sine_[i]].store(1, std::memory_order_relaxed);
    for (size_t i = first_doomed_; i < first; ++i) doomed_[by_sine_[i]].store(0, std::memory_order_relaxed);
    if (first != first_doomed_) generation_.store(generation_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    first_doomed_ = first;
}

}  // namespace dla
