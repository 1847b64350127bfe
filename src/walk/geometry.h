// Distances between particles and the adjacency query that decides when a glider joins.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "llist.h"
#include "particle.h"

namespace dla {

// The sum of squares as every distance here forms it, (x^2 + y^2) + z^2 in double. The exact
// kill test of the indexed walker compares this very sum, so it must stay the one definition.
inline double sumOfSquares(double x, double y, double z) { return (x * x + y * y) + z * z; }

// The float root of a sum of squares, as every distance rounds it; a root beyond float's range
// becomes infinity, as the rounding gives it.
inline double floatRoot(double sum) {
    const double root = std::sqrt(sum);
    if (root > static_cast<double>(std::numeric_limits<float>::max())) {
        // Less than half a last place beyond the largest float rounds down to it; the tie
        // rounds to even, which is infinity.
        constexpr double halfway = 0x1.ffffffp127;
        return root < halfway ? static_cast<double>(std::numeric_limits<float>::max())
                              : std::numeric_limits<double>::infinity();
    }
    return static_cast<double>(static_cast<float>(root));
}

// The smallest sum of squares for which holds(sum) is true, for a test that is false at 0 or
// becomes true at some sum and stays true beyond it; infinity when it never holds. Bisection over
// the bit patterns of the non-negative doubles, which run in the order of their values.
template <typename Test>
double smallestSumWhere(Test holds) {
    const uint64_t top = std::bit_cast<uint64_t>(std::numeric_limits<double>::infinity());
    if (holds(0.0)) return 0.0;
    if (!holds(std::numeric_limits<double>::infinity())) return std::numeric_limits<double>::infinity();
    uint64_t lo = 0, hi = top;  // holds at hi, not at lo
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (holds(std::bit_cast<double>(mid)))
            hi = mid;
        else
            lo = mid;
    }
    return std::bit_cast<double>(hi);
}

// Euclidean distance, computed in double and rounded to float once.
float distance(particle a, particle b);
// Distance from the origin; equals distance(a, particle(0, 0, 0)) exactly.
float disto(particle a);

// The adjacency band [1 - t, 1 + t], its bounds formed in double from the float t (rounding them
// to float would move the band's edges).
struct band {
    double lower, upper;
    explicit band(float t) : lower(1.0 - static_cast<double>(t)), upper(1.0 + static_cast<double>(t)) {}
    // Whether p touches a: its float distance lies in the band. Written so that a NaN distance
    // or bound is never a hit.
    bool touches(particle a, particle p) const {
        const double d = distance(a, p);
        return d <= upper && d >= lower;
    }
};

// The same band as a range of sums of squares: the float root of a sum only grows with the sum,
// so a distance lies in the band exactly when its sum of squares lies in [lowest, highest]. The
// test needs no square root; an empty or NaN band gives an empty range.
struct band_sums {
    double lowest, highest;
    explicit band_sums(const band& b)
        : lowest(smallestSumWhere([&](double s) { return floatRoot(s) >= b.lower; })),
          highest(std::numeric_limits<double>::infinity()) {
        // The largest sum whose root stays within upper: the one before the first beyond it.
        const double beyond = smallestSumWhere([&](double s) { return floatRoot(s) > b.upper; });
        if (beyond != std::numeric_limits<double>::infinity() && beyond > 0)
            highest = std::bit_cast<double>(std::bit_cast<uint64_t>(beyond) - 1);
        if (!(b.lower <= b.upper)) lowest = 1, highest = 0;
    }
    bool holds(double sum) const { return sum >= lowest && sum <= highest; }
};

// The plain scan of the whole cluster, newest particle first. Returns a new list of the
// particles whose distance from a lies in [1 - t, 1 + t], oldest first, and sets crowd false;
// returns none with crowd unchanged when fewer than min lie there, and none with crowd true as
// soon as more than max are counted. The caller owns a returned list.
LList<particle>* getAdja(LList<particle>& cluster, particle a, int min, int max, float t, bool& crowd);

}  // namespace dla
