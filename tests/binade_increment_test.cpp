// The increment rule against the float step, at the edges where it could fail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "binade_increment.h"

namespace {

using dla::binade;
using dla::binade_increment;

uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The plain step of one coordinate.
float floatStep(float x, double d) { return static_cast<float>(static_cast<double>(x) + d); }

struct tally {
    int64_t pairs = 0, held = 0, wrong = 0;      // the rule where its conditions hold
    int64_t wrong_if_ties_ignored = 0;           // a rule that took ties as any other increment
    int64_t wrong_if_edges_ignored = 0;          // a rule that did not look where the result lands
    int64_t declined_near_zero = 0;
};

// One (x, d) pair: where the rule's conditions hold, its result must be the float step's.
void check(float x, double d, tally& t) {
    ++t.pairs;
    if (!std::isnormal(x)) return;
    const binade b = dla::binadeOf(x);
    if (!dla::incrementFits(b, d)) {
        ++t.declined_near_zero;
        return;
    }
    const binade_increment inc = dla::incrementOf(b, d);
    const float by_rule = static_cast<float>(static_cast<double>(x) + static_cast<double>(inc.ulps) * b.ulp);
    const bool same = bits(by_rule) == bits(floatStep(x, d));
    if (dla::incrementHolds(b, x, inc)) {
        ++t.held;
        if (!same) {
            ++t.wrong;
            ADD_FAILURE() << "x " << x << " d " << d << ": rule " << by_rule << ", float step " << floatStep(x, d);
        }
        return;
    }
    if (!same && inc.tie) ++t.wrong_if_ties_ignored;
    if (!same && !inc.tie) ++t.wrong_if_edges_ignored;
}

// Every binade from 2^-3 to 2^12, both signs: positions a few ulps from either edge of the binade
// and random ones inside it, against steps of velocities from 0.001 to 2 (and the largest that fit),
// both signs; positions near zero; and tiny steps, down to far below an ulp but never denormal.
TEST(BinadeIncrement, IsTheFloatStepWhereItsConditionsHold) {
    std::mt19937_64 rng(35);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> ulps(0, 40);
    const double velocities[] = {0.001, 0.01, 0.1, 0.36, 0.5, 1.0, 2.0};
    tally t;
    for (int e = -3; e <= 12; ++e)
        for (const double sign : {1.0, -1.0}) {
            const double low = std::ldexp(1.0, e), u = std::ldexp(1.0, e - 23);
            auto position = [&](int which) {
                switch (which % 3) {
                    case 0: return static_cast<float>(sign * (low + ulps(rng) * u));          // above the lower edge
                    case 1: return static_cast<float>(sign * (2 * low - (1 + ulps(rng)) * u));  // below the upper edge
                    default: return static_cast<float>(sign * low * (1.5 + 0.5 * unit(rng)));
                }
            };
            for (int i = 0; i < 30000; ++i) {
                const float x = position(i);
                const double v = velocities[i % 7];
                check(x, v * unit(rng), t);
                // Steps of the largest length a binade takes, and just across the edge by them.
                check(x, (i & 1 ? -1 : 1) * low / dla::binade_reach_steps * (1 - 1e-9 * (i % 3)), t);
                check(static_cast<float>(sign * (low + (1 + ulps(rng)) * std::fabs(v * unit(rng)))), -sign * v, t);
                // Tiny steps, from a thousandth of an ulp to a few ulps.
                check(x, unit(rng) * u * std::ldexp(1.0, -10 + i % 13), t);
            }
        }
    // Near zero, where no binade is wide enough, and crossing zero.
    for (int i = 0; i < 200000; ++i) {
        const double v = velocities[i % 7];
        check(static_cast<float>(v * unit(rng) * 3), v * unit(rng), t);
    }
    EXPECT_EQ(t.wrong, 0);
    // The rule is not vacuous, and each of its conditions is needed: without it, results differ.
    EXPECT_GT(t.held, t.pairs / 2);
    EXPECT_GT(t.declined_near_zero, 100000);
    EXPECT_GT(t.wrong_if_edges_ignored, 1000);
}

// Steps built so that the double sum lands exactly halfway between two floats: the rule flags
// them, and for them the result does depend on the position, so that taking them as increments
// would be wrong at every other position.
TEST(BinadeIncrement, FlagsTiesWhoseResultDependsOnThePosition) {
    std::mt19937_64 rng(7);
    tally t;
    int64_t ties = 0;
    for (int e = -3; e <= 12; ++e)
        for (const double sign : {1.0, -1.0}) {
            const double low = std::ldexp(1.0, e), u = std::ldexp(1.0, e - 23);
            const binade b = dla::binadeOf(static_cast<float>(sign * 1.5 * low));
            for (int i = 0; i < 2000; ++i) {
                // An odd number of half ulps (and, for some, a little less than a full step).
                const int64_t halves = 2 * static_cast<int64_t>(rng() % 100000) + 1;
                const double d = (i & 1 ? -1 : 1) * static_cast<double>(halves) * 0.5 * u;
                const binade_increment inc = dla::incrementOf(b, d);
                EXPECT_TRUE(inc.tie) << "d " << d << " in 2^" << e;
                ties += inc.tie;
                // Positions of both parities.
                for (int k = 0; k < 4; ++k) check(static_cast<float>(sign * (1.25 * low + static_cast<double>(rng() % 1000) * u)), d, t);
                // Just off the tie, not one.
                EXPECT_FALSE(dla::incrementOf(b, d + (i & 2 ? u : -u) * 1e-6).tie);
            }
        }
    EXPECT_EQ(t.wrong, 0);
    EXPECT_EQ(t.held, 0);
    EXPECT_GT(ties, 0);
    EXPECT_GT(t.wrong_if_ties_ignored, 10000);
}

}  // namespace
