// Everything about a walker step that is a pure function of a draw's remainder, tabulated once
// per run: the same doubles the plain step computes with sin and cos.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "random.h"
#include "walker.h"

namespace dla {

__extension__ typedef unsigned __int128 uint128_t_;

// r mod d for 32-bit r by two multiplications instead of a division (exact for every 32-bit r).
struct fast_modulus {
    uint64_t magic;
    uint32_t d;
    explicit fast_modulus(uint32_t divisor) : magic(UINT64_C(0xFFFFFFFFFFFFFFFF) / divisor + 1), d(divisor) {}
    uint32_t operator()(uint32_t r) const {
        const uint64_t low = magic * r;
        return static_cast<uint32_t>((static_cast<uint128_t_>(low) * d) >> 64);
    }
};

// A sine and a cosine side by side: of a release angle, or of a step angle times velocity
// (the very products the step adds).
struct step_entry {
    double sine, cosine;
};

struct walk_tables {
    // Beyond this many step angles the table would cost more memory than it saves time.
    static constexpr int32_t step_table_limit = 1 << 18;

    int32_t grad, release_modulus, step_modulus;
    double step_width;
    fast_modulus release_mod, step_mod;
    std::vector<step_entry> releases;              // sin and cos of the release angle of each remainder
    std::vector<step_entry> steps;                 // empty when the step modulus is too large

    walk_tables(int32_t grad_, float max_turn, float velocity)
        : grad(grad_),
          release_modulus(releaseModulus(grad_)),
          step_modulus(static_cast<int32_t>(stepWidth(grad_, max_turn))),
          step_width(stepWidth(grad_, max_turn)),
          release_mod(static_cast<uint32_t>(release_modulus)),
          step_mod(static_cast<uint32_t>(step_modulus)) {
        // One entry holds both, so that x and y of a release point cost one cache line.
        releases.resize(static_cast<size_t>(release_modulus));
        for (int32_t r = 0; r < release_modulus; ++r) {
            const double a = releaseAngle(r, release_modulus, grad);
            releases[static_cast<size_t>(r)] = step_entry{std::sin(a), std::cos(a)};
        }
        if (step_modulus > step_table_limit) return;
        const double v = velocity;
        steps.resize(static_cast<size_t>(step_modulus));
        for (size_t r = 0; r < steps.size(); ++r) {
            const double a = stepAngle(static_cast<int32_t>(r), step_modulus, step_width, grad);
            steps[r] = step_entry{v * std::sin(a), v * std::cos(a)};
        }
    }
};

// One step from the tables: the products velocity * sin and velocity * cos were made once.
struct table_stepper {
    const step_entry* steps;
    fast_modulus mod;
    void operator()(uint64_t& st, float& x, float& y, float& z) const {
        const step_entry& ea = steps[mod(static_cast<uint32_t>(nextRand(st)))];
        const step_entry& eb = steps[mod(static_cast<uint32_t>(nextRand(st)))];
        x = static_cast<float>(x + ea.sine);
        y = static_cast<float>(y + ea.cosine);
        z = static_cast<float>(z + eb.sine);
    }
};

// One step with sin and cos taken afresh, for step moduli too large to tabulate.
struct computed_stepper {
    int32_t modulus;
    double width;
    int32_t grad;
    float velocity;
    void operator()(uint64_t& st, float& x, float& y, float& z) const {
        const float a = stepAngle(nextRand(st), modulus, width, grad);
        const float b = stepAngle(nextRand(st), modulus, width, grad);
        particle g(x, y, z);
        stepGlider(g, a, b, velocity);
        x = g.x, y = g.y, z = g.z;
    }
};

// A glider on passes whose query is known to find nothing.
struct free_walk {
    float x, y, z;
    uint64_t state;
    double sum;      // x^2 + y^2 + z^2 as the kill test forms it
    int64_t passes;  // passes taken
    bool killed;     // false: it left the ball in which no query is needed
};

// Where free passes may go: a ball about an anchor, and the kill test's threshold on the sum of
// squares. The group limits are the same shrunk by group - 1 longest steps, so that a group of
// steps can be taken between checks: if its last position is inside them, so were the others.
struct free_ball {
    double ax, ay, az;
    double free2;        // squared radius of the ball
    double group_free2;  // squared (radius - (group - 1) longest steps), or negative: every step
    double kill_sum;     // the exact kill test: killed when the sum of squares reaches it
    double group_kill_sum;
};

// Takes passes with no query while the glider stays inside the ball: each pass a step and, when
// check_kill, the kill test, until the glider is killed or leaves the ball. Without check_kill
// the caller has made sure that the ball lies inside the kill distance, so only the last
// position, the one outside the ball, needs the kill test. Steps go group at a time between
// checks; a group that fails its check has each of its positions checked as single steps would
// be. Kept out of line so that its few values stay in registers.
template <bool check_kill, int group, typename Stepper>
[[gnu::noinline]] void walkFree(free_walk& w, const Stepper& step, const free_ball& ball,
                                int64_t max_passes = INT64_MAX) {
    float x = w.x, y = w.y, z = w.z;
    uint64_t st = w.state;
    int64_t passes = 0;
    const double ax = ball.ax, ay = ball.ay, az = ball.az;
    const double free2 = ball.free2, group_free2 = ball.group_free2;
    const double kill_sum = ball.kill_sum, group_kill_sum = ball.group_kill_sum;
    // Whether the walk ends at this position: killed, or outside the ball.
    auto endsAt = [&](float px, float py, float pz) {
        const double dx = px, dy = py, dz = pz;
        if (check_kill && (dx * dx + dy * dy) + dz * dz >= kill_sum) return true;
        const double ex = dx - ax, ey = dy - ay, ez = dz - az;
        return !(ex * ex + ey * ey + ez * ez < free2);
    };
    for (;;) {
        if (group_free2 > 0 && max_passes - passes >= group) {
            uint64_t states[group];
            float xs[group], ys[group], zs[group];
            for (int i = 0; i < group; ++i) {
                step(st, x, y, z);
                states[i] = st, xs[i] = x, ys[i] = y, zs[i] = z;
            }
            passes += group;
            const double dx = x, dy = y, dz = z;
            const double ex = dx - ax, ey = dy - ay, ez = dz - az;
            if (ex * ex + ey * ey + ez * ez < group_free2 &&
                (!check_kill || (dx * dx + dy * dy) + dz * dz < group_kill_sum))
                continue;
            // Near the edge: each step of the group is checked as a single step would be.
            bool ended = false;
            for (int i = 0; i < group && !ended; ++i) {
                if (endsAt(xs[i], ys[i], zs[i])) {
                    passes -= group - 1 - i;
                    st = states[i], x = xs[i], y = ys[i], z = zs[i];
                    ended = true;
                }
            }
            if (ended) break;
            continue;
        }
        if (passes == max_passes) break;
        ++passes;
        step(st, x, y, z);
        if (endsAt(x, y, z)) break;
    }
    const double dx = x, dy = y, dz = z;
    w.x = x, w.y = y, w.z = z;
    w.state = st;
    w.sum = (dx * dx + dy * dy) + dz * dz;
    w.passes += passes;
    w.killed = w.sum >= kill_sum;
}

}  // namespace dla
