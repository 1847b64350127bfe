#include "walk_limits.h"

#include <algorithm>
#include <cmath>

#include "geometry.h"
#include "margins.h"
#include "step.h"

namespace dla {

double killThreshold(double K) {
    return smallestSumWhere([K](double s) { return floatRoot(s) > K; });
}

walk_limits walkLimits(int32_t max_rad, const walk_params& p) {
    walk_limits l;
    l.release_distance = releaseDistance(max_rad, p);
    l.kill_distance = killDistance(max_rad, p);
    l.kill_sum = killThreshold(l.kill_distance);
    // Within the first true distance from the origin the float distance cannot exceed K; beyond
    // the second it always does.
    l.safe_kill_distance = shrunk(l.kill_distance, float_rounding);
    l.certain_kill_distance = widened(l.kill_distance, float_rounding);
    // A step moves each coordinate by at most velocity (sin and cos are at most 1 and at most
    // sqrt 2 in all) plus the float rounding of coordinates no larger than the cube.
    l.longest_step = widened(static_cast<double>(p.velocity) * std::sqrt(2.0), sum_rounding) +
                     float_rounding.relative * (1.0 + l.release_distance * std::sqrt(2.0) + l.kill_distance);
    return l;
}

double walk_limits::gridHalfSide() const {
    // Widened for rounding, and a cell's worth of room beyond.
    return widened(std::max(release_distance, kill_distance), float_rounding.relative) + 2.0;
}

}  // namespace dla
