// The releases an indexed walk can pass over at the cost of their draws.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "walk_limits.h"
#include "step_tables.h"

namespace dla {

// Most release points lie beyond the kill distance, and from most of those one step cannot come
// back: the pass at the release point finds nothing, its step lands beyond K whatever its
// angles, and the glider is released again. Whether a release is such a doomed one depends on
// its second draw alone, through this table of its remainders.
//
// A release whose second remainder is rb has a true distance from the origin of at least
// R sqrt(1 + sin^2 b) less the float rounding of its coordinates; it finds nothing beyond the
// cluster's outer radius plus the hit reach, and one step cannot bring it within K. Doomed or not
// is monotone in |sin b|, so the doomed remainders are a tail of the remainders ordered by
// |sin b|: a change of R or of the limit only flips the entries between the old and the new
// start of that tail.
class doomed_releases {
public:
    // releases: the sine and cosine of each remainder's release angle.
    explicit doomed_releases(const std::vector<step_entry>& releases);

    bool operator[](uint32_t rb) const { return doomed_[rb].load(std::memory_order_relaxed) != 0; }
    // Counts the refreshes that changed an entry: a reader that saw the same count before its
    // reads as after another's knows their answers still hold.
    uint32_t generation() const { return generation_.load(std::memory_order_acquire); }
    // Brings the table up to date with the limits, the cluster's outer radius and the hit reach.
    // Readers may look on: each entry is read and written whole.
    void refresh(const walk_limits& limits, double outer_radius, double reach);

private:
    std::vector<std::atomic<uint8_t>> doomed_;  // by remainder
    std::vector<uint32_t> by_sine_;  // the remainders in order of |sin b|
    std::vector<double> sine_;       // sin b of each of those, in the same order
    size_t first_doomed_;           // where the doomed tail of by_sine_ starts
    std::atomic<uint32_t> generation_{0};
};

}  // namespace dla
