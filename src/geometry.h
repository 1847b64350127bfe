// Distances between particles and the adjacency query that decides when a glider joins.
#pragma once

#include "llist.h"
#include "particle.h"

namespace dla {

// The sum of squares as every distance here forms it, (x^2 + y^2) + z^2 in double. The exact
// kill test of the indexed walker compares this very sum, so it must stay the one definition.
inline double sumOfSquares(double x, double y, double z) { return (x * x + y * y) + z * z; }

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

// The plain scan of the whole cluster, newest particle first. Returns a new list of the
// particles whose distance from a lies in [1 - t, 1 + t], oldest first, and sets crowd false;
// returns none with crowd unchanged when fewer than min lie there, and none with crowd true as
// soon as more than max are counted. The caller owns a returned list.
LList<particle>* getAdja(LList<particle>& cluster, particle a, int min, int max, float t, bool& crowd);
// The same over the global cluster list.
LList<particle>* getAdja(particle a, int min, int max, float t, bool& crowd);

}  // namespace dla
