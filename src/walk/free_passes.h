// A glider's free passes in a ball about it, and its single steps, through the step tables when
// the run has them and by computing each step when it does not: the one dispatch the indexed walk
// and the jump model share, so that both take the same steps from the same draws.
#pragma once

#include <algorithm>
#include <cstdint>

#include "free_walk.h"
#include "step_tables.h"
#include "walk_limits.h"

namespace dla {

// At most max_passes passes of the glider w, at from_origin from the origin, inside the ball of
// radius about it in which no query can find anything; returns the radius of the ball they stayed
// in. A ball well inside the kill distance is cut to it and spares the kill test.
inline double walkFreeIn(free_walk& w, const step_tables& tables, const table_stepper& by_table,
                         const computed_stepper& by_computing, const walk_limits& limits, double from_origin,
                         double radius, int64_t max_passes) {
    const double inside = limits.safe_kill_distance - from_origin;
    const bool no_kill_test = inside >= 0.5 * radius;
    if (no_kill_test) radius = std::min(radius, inside);
    // Steps four at a time in a large ball, two at a time in a smaller one.
    const bool fours = radius - 3 * limits.longest_step > 0.5 * radius;
    const free_ball ball = makeBall(w.x, w.y, w.z, radius, fours ? 4 : 2, limits.longest_step,
                                    limits.safe_kill_distance, limits.kill_sum);
    if (tables.steps.empty())
        walkFree<true, 2>(w, by_computing, ball, max_passes);
    else if (no_kill_test)
        fours ? walkFree<false, 4>(w, by_table, ball, max_passes) : walkFree<false, 2>(w, by_table, ball, max_passes);
    else
        fours ? walkFree<true, 4>(w, by_table, ball, max_passes) : walkFree<true, 2>(w, by_table, ball, max_passes);
    return radius;
}

// One step of the glider w, as the free passes take it.
inline void stepOnce(free_walk& w, const step_tables& tables, const table_stepper& by_table,
                     const computed_stepper& by_computing) {
    double x = w.x, y = w.y, z = w.z;
    if (tables.steps.empty())
        by_computing(w.state, x, y, z);
    else
        by_table(w.state, x, y, z);
    w.x = static_cast<float>(x), w.y = static_cast<float>(y), w.z = static_cast<float>(z);
}

}  // namespace dla
