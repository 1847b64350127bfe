// The free walk: passes whose query is known to find nothing, taken in groups inside a ball
// about the glider, and a group that failed its check taken again step by step.
#pragma once

#include <algorithm>
#include <cstdint>

#include "geometry.h"
#include "margins.h"
#include "step_queue.h"

namespace dla {

// A glider on passes whose query is known to find nothing.
struct free_walk {
    float x, y, z;
    uint64_t state;
    double sum;      // x^2 + y^2 + z^2 as the kill test forms it
    int64_t passes;  // passes taken
    bool killed;     // killed at its last position
    bool edge;       // stopped inside the ball, near its edge: a new ball about it may reach farther
};

// Where free passes may go: a ball about an anchor, and the kill test's threshold on the sum of
// squares. The group limits are the ball and the kill distance shrunk by half a group of longest
// steps: a group that starts and ends inside them kept every position between inside the ball
// and the kill distance. Deep inside both, groups are four times as long.
struct free_ball {
    double ax, ay, az;
    double free2;                // squared radius of the ball
    double group_free2;          // squared (radius - group / 2 longest steps), or negative: every step
    double kill_sum;             // the exact kill test: killed when the sum of squares reaches it
    double group_kill_sum;       // below it a group cannot be killed; negative: every step checked
    double inner_kill_sum;       // below it a glider near the kill distance goes back to group checks
    double deep_free2;           // the same limits for a group four times as long (negative: none)
    double deep_kill_sum;
    double enter_deep_free2;     // below both of these a glider takes the longer groups
    double enter_deep_kill_sum;
};

// The ball of radius about an anchor, for groups of group steps (and of four times as many deep
// inside), each step at most longest_step long. The glider is killed when its sum of squares
// reaches kill_sum, and never within safe_kill_distance of the origin.
inline free_ball makeBall(double ax, double ay, double az, double radius, int group, double longest_step,
                          double safe_kill_distance, double kill_sum) {
    free_ball b;
    b.ax = ax, b.ay = ay, b.az = az;
    b.free2 = shrunk(radius * radius, sum_rounding);
    b.kill_sum = kill_sum;
    // Every group starts where the glider passed the limits of its own length (or stricter ones),
    // and each of its positions lies within half the group of its start or of its end: both
    // checked, so half the group is margin enough.
    const double group_radius = radius - (group / 2) * longest_step;
    b.group_free2 = group_radius > 0.25 * radius ? shrunk(group_radius * group_radius, sum_rounding) : -1.0;
    // Well inside the kill distance the kill test is made once a group; within half a group of
    // it, on every step, until the glider is a step farther in again.
    const double kill_limit = shrunk(safe_kill_distance - (group / 2) * longest_step, root_rounding);
    b.group_kill_sum = kill_limit > 0 ? std::min(kill_sum, kill_limit * kill_limit) : -1.0;
    const double inner_limit = kill_limit - longest_step;
    b.inner_kill_sum = inner_limit > 0 ? inner_limit * inner_limit : -1.0;
    // Groups four times as long once the glider is a few steps inside their limits, so that it
    // rarely falls back.
    const int deep_group = 4 * group;
    const double deep_radius = radius - (deep_group / 2) * longest_step;
    const double deep_kill = shrunk(safe_kill_distance - (deep_group / 2) * longest_step, root_rounding);
    const double margin = 4 * longest_step;
    const bool deep = b.group_free2 > 0 && deep_radius - margin > 0.5 * radius;
    b.deep_free2 = deep ? shrunk(deep_radius * deep_radius, sum_rounding) : -1.0;
    b.enter_deep_free2 = deep ? (deep_radius - margin) * (deep_radius - margin) : -1.0;
    b.deep_kill_sum = deep_kill > 0 ? std::min(kill_sum, deep_kill * deep_kill) : -1.0;
    b.enter_deep_kill_sum = deep_kill - margin > 0 ? (deep_kill - margin) * (deep_kill - margin) : -1.0;
    return b;
}

// Whether the walk ends at this position: killed, or outside the ball.
template <bool check_kill>
[[gnu::always_inline]] inline bool endsAt(const free_ball& ball, double x, double y, double z) {
    if (check_kill && sumOfSquares(x, y, z) >= ball.kill_sum) return true;
    const double ex = x - ball.ax, ey = y - ball.ay, ez = z - ball.az;
    return !(sumOfSquares(ex, ey, ez) < ball.free2);
}

// Where a group that failed its check ends when taken again step by step.
struct retaken {
    double x, y, z;
    uint64_t state;
    int steps;   // steps taken again: the whole group, or up to the step that ended the walk
    bool ended;  // the walk ended within the group
};

// A group that failed its check, taken again from its start with every position checked. Out of
// line, and on values, so that the walk loop keeps none of its positions in memory for it.
template <bool check_kill, int group, typename Stepper>
[[gnu::noinline]] retaken retakeGroup(const Stepper step, const free_ball& ball, uint64_t st, double x,
                                      double y, double z) {
    for (int i = 0; i < group; ++i) {
        step(st, x, y, z);
        if (endsAt<check_kill>(ball, x, y, z)) return retaken{x, y, z, st, i + 1, true};
    }
    return retaken{x, y, z, st, group, false};
}

// Takes passes with no query while the glider stays inside the ball: each pass a step and, when
// check_kill, the kill test, until the glider is killed, leaves the ball or comes near its edge.
// Without check_kill the caller has made sure that the ball lies inside the kill distance, so
// only the last position needs the kill test. The ball is checked once a group, and so is the
// kill distance while the glider is well inside it; near it, every step is. Deep inside both,
// a group is four times as long. A group that fails its check is taken again step by step.
// Each way of checking has a loop of its own, and the walk moves between them.
// Kept out of line so that its few values stay in registers.
template <bool check_kill, int group, typename Stepper>
[[gnu::noinline]] void walkFree(free_walk& w, const Stepper& stepper, const free_ball& ball,
                                int64_t max_passes = INT64_MAX) {
    constexpr int deep_group = 4 * group;
    const Stepper step = stepper;  // a copy that nothing can alias, so its fields stay in registers
    auto draws = drawsFor(step, w.state);
    double x = w.x, y = w.y, z = w.z;
    uint64_t ended_state = 0;  // the state where the walk ended within a group taken again
    bool ended_in_retake = false;
    int64_t passes = 0;
    bool edge = false;
    const double ax = ball.ax, ay = ball.ay, az = ball.az;
    const double group_free2 = ball.group_free2;
    const double group_kill_sum = ball.group_kill_sum, inner_kill_sum = ball.inner_kill_sum;
    const double deep_free2 = ball.deep_free2, deep_kill_sum = ball.deep_kill_sum;
    const double enter_deep_free2 = ball.enter_deep_free2, enter_deep_kill_sum = ball.enter_deep_kill_sum;
    auto fromAnchor = [&] {
        const double ex = x - ax, ey = y - ay, ez = z - az;
        return sumOfSquares(ex, ey, ez);
    };
    // Where a group starts: all that taking it again needs.
    struct group_start {
        double x, y, z;
        uint64_t ahead;
    };
    auto startGroup = [&] { return group_start{x, y, z, draws.ahead()}; };
    // A group that failed, taken again from its start: it leaves the glider where the walk ended
    // within it, or at the group's end with the draws still queued for the steps after it.
    auto retake = [&]<int n>(const group_start& g) {
        const retaken r = retakeGroup<check_kill, n>(step, ball, draws.stateAt(g.ahead), g.x, g.y, g.z);
        x = r.x, y = r.y, z = r.z;
        passes += r.steps;
        ended_state = r.state;
        ended_in_retake = r.ended;
        return r.ended;
    };
    DLA_CHECK(fromAnchor() < ball.free2, "a free walk must start inside its ball");
    // Groups must start inside their limits; a glider that does not (one not at the anchor)
    // takes single steps.
    if (!(fromAnchor() < group_free2)) goto singles;
    if (check_kill && !(sumOfSquares(x, y, z) < group_kill_sum)) goto near_kill;

normal:
    while (max_passes - passes >= group) {
        const group_start start = startGroup();
        // Rolled loops: unrolled, the steps' roundings queue behind each other worse.
#pragma GCC unroll 1
        for (int i = 0; i < group; ++i) draws(x, y, z);
        const double from_anchor = fromAnchor();
        const bool inside = from_anchor < group_free2;
        const double sum = check_kill ? sumOfSquares(x, y, z) : 0.0;
        if (__builtin_expect(inside && (!check_kill || sum < group_kill_sum), 1)) {
            passes += group;
            if (from_anchor < enter_deep_free2 && (!check_kill || sum < enter_deep_kill_sum)) goto deep;
            continue;
        }
        if (retake.template operator()<group>(start)) goto ended;
        // Near the edge of the ball: a ball about where the glider is now reaches farther.
        if (!inside) goto at_edge;
        goto near_kill;  // near the kill distance: every step checked from here
    }
    goto singles;

deep:
    while (max_passes - passes >= deep_group) {
        const group_start start = startGroup();
#pragma GCC unroll 1
        for (int i = 0; i < deep_group; ++i) draws(x, y, z);
        if (__builtin_expect(fromAnchor() < deep_free2 && (!check_kill || sumOfSquares(x, y, z) < deep_kill_sum), 1)) {
            passes += deep_group;
            continue;
        }
        // Nearer an edge than a long group allows: taken again step by step, then on in shorter
        // groups, which must start inside their own limits.
        if (retake.template operator()<deep_group>(start)) goto ended;
        if (!(fromAnchor() < group_free2)) goto at_edge;
        if (check_kill && !(sumOfSquares(x, y, z) < group_kill_sum)) goto near_kill;
        goto normal;
    }
    goto singles;

near_kill:
    if constexpr (check_kill) {
        const double kill_sum = ball.kill_sum;
        while (max_passes - passes >= group) {
            const group_start start = startGroup();
#pragma GCC unroll 1
            for (int i = 0; i < group; ++i) {
                draws(x, y, z);
                if (__builtin_expect(sumOfSquares(x, y, z) >= kill_sum, 0)) goto retake_near;
            }
            if (__builtin_expect(fromAnchor() < group_free2, 1)) {
                passes += group;
                if (sumOfSquares(x, y, z) < inner_kill_sum) goto normal;
                continue;
            }
        retake_near:
            // Killed, or near the edge of the ball: taken again step by step (an earlier step of
            // the group may have left the ball), and if the glider is still inside, a ball about
            // where it is now reaches farther.
            if (retake.template operator()<group>(start)) goto ended;
            goto at_edge;
        }
    }

singles:
    while (passes < max_passes) {
        ++passes;
        draws(x, y, z);
        if (endsAt<check_kill>(ball, x, y, z)) break;
    }
    goto ended;

at_edge:
    edge = true;
ended:
    w.x = static_cast<float>(x), w.y = static_cast<float>(y), w.z = static_cast<float>(z);
    w.state = ended_in_retake ? ended_state : draws.stateAt(draws.ahead());
    w.sum = sumOfSquares(x, y, z);
    w.passes += passes;
    w.killed = w.sum >= ball.kill_sum;
    w.edge = edge;
}

}  // namespace dla
