// The free walk in groups held against single steps with every position checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "free_walk.h"
#include "margins.h"
#include "step_tables.h"

namespace {

// The longest step of velocity 0.5, with room for the float rounding of coordinates below 50.
const double longest_half_step = dla::widened(0.5 * std::sqrt(2.0), dla::sum_rounding) + 1e-5;

// Walks from start in a ball of radius r, killed beyond kill: plain steps with every position
// checked, the free walk with no groups, and the free walk in groups of two and of four (resumed
// from where they stop near the edge, as the walker does). Each must end exactly where the plain
// steps end.
template <typename Stepper>
void expectGroupsMatchSingles(const Stepper& step, const dla::free_walk& start, double r, double kill, int trial) {
    dla::free_walk plain = start;
    {
        double x = start.x, y = start.y, z = start.z;
        for (;;) {
            step(plain.state, x, y, z);
            ++plain.passes;
            const double ex = x - start.x, ey = y - start.y, ez = z - start.z;
            plain.killed = x * x + y * y + z * z >= kill * kill;
            if (plain.killed || !(ex * ex + ey * ey + ez * ez < dla::shrunk(r * r, dla::sum_rounding))) break;
        }
        plain.x = static_cast<float>(x), plain.y = static_cast<float>(y), plain.z = static_cast<float>(z);
    }
    const dla::free_ball single{start.x, start.y, start.z, dla::shrunk(r * r, dla::sum_rounding), -1.0, kill * kill, -1.0, -1.0,
                                -1.0, -1.0, -1.0, -1.0};
    auto grouped = [&](int group) {
        return dla::makeBall(start.x, start.y, start.z, r, group, longest_half_step, dla::shrunk(kill, dla::float_rounding.relative),
                             kill * kill);
    };
    dla::free_walk one = start, two = start, four = start;
    dla::walkFree<true, 2>(one, step, single);
    do dla::walkFree<true, 2>(two, step, grouped(2));
    while (two.edge);
    do dla::walkFree<true, 4>(four, step, grouped(4));
    while (four.edge);
    for (const dla::free_walk* w : {&one, &two, &four}) {
        ASSERT_EQ(w->passes, plain.passes) << trial;
        ASSERT_EQ(w->state, plain.state) << trial;
        ASSERT_TRUE(w->x == plain.x && w->y == plain.y && w->z == plain.z) << trial;
        ASSERT_EQ(w->killed, plain.killed) << trial;
    }
}

// Steps in groups between checks must end exactly where checking every step ends: the same
// passes, the same state and the same float position (this also catches a compiler that keeps
// the coordinates wider than float between two steps).
TEST(FreeWalk, StepsInGroupsMatchSingleSteps) {
    const dla::step_tables tables(10000, 6.28f, 0.5f);
    const dla::table_stepper step{tables.steps.data(), tables.step_mod};
    std::mt19937 rng(1);
    for (int trial = 0; trial < 20000; ++trial) {
        dla::free_walk start{};
        start.x = static_cast<float>(rng() % 1000) / 100.0f;
        start.y = static_cast<float>(rng() % 1000) / 100.0f;
        start.z = static_cast<float>(rng() % 1000) / 100.0f;
        start.state = rng();
        const double r = 0.3 + static_cast<double>(rng() % 3000) / 100.0;
        const double kill = 15.0 + static_cast<double>(rng() % 3000) / 100.0;
        expectGroupsMatchSingles(step, start, r, kill, trial);
        if (HasFatalFailure()) return;
    }
}

// A random walk seldom strays as far as a group's margin allows, so the margins are also held
// against walks of steps as long as a step can be that go straight out for `out` steps and
// straight back for `back`: a margin thinner than a group can stray lets such a walk leave the
// ball, or pass the kill distance, and come back unseen inside a group.
struct zigzag_stepper {
    double dx, dy, dz;
    uint64_t out, back;
    void operator()(uint64_t& st, double& x, double& y, double& z) const {
        const double sign = (st++ % (out + back)) < out ? 1.0 : -1.0;
        x = static_cast<float>(x + sign * dx);
        y = static_cast<float>(y + sign * dy);
        z = static_cast<float>(z + sign * dz);
    }
};

TEST(FreeWalk, ZigzagWalksEndWhereSingleStepsEnd) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 20000; ++trial) {
        double dx = unit(rng), dy = unit(rng), dz = unit(rng);
        const double norm = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double length = 0.5 * std::sqrt(2.0) * (trial % 2 == 0 ? 1.0 : 0.5 + 0.5 * std::fabs(unit(rng)));
        dx *= length / norm, dy *= length / norm, dz *= length / norm;
        const uint64_t out = 1 + rng() % 24;
        const zigzag_stepper step{dx, dy, dz, out, out > 1 ? rng() % out : 0};
        dla::free_walk start{};
        start.state = rng() % 1000;
        start.x = static_cast<float>(10 * unit(rng));
        start.y = static_cast<float>(10 * unit(rng));
        start.z = static_cast<float>(10 * unit(rng));
        const double r = 0.3 + 30 * std::fabs(unit(rng));
        const double kill = 15.0 + 30 * std::fabs(unit(rng));
        expectGroupsMatchSingles(step, start, r, kill, trial);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
