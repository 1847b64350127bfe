// Walks in integer stretches against the plain step, step for step, across binade edges and zero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "step.h"
#include "step_tables.h"
#include "stretch_walk.h"

namespace {

uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

struct walk_case {
    int32_t grad;
    float turn, velocity;
    float x, y, z;  // the start
};

// The plain loop's step: angles from the draws, sin and cos taken afresh.
void plainStep(dla::particle& g, uint64_t& state, int32_t modulus, double width, int32_t grad, float velocity) {
    const float a = dla::stepAngle(dla::nextRand(state), modulus, width, grad);
    const float b = dla::stepAngle(dla::nextRand(state), modulus, width, grad);
    dla::stepGlider(g, a, b, velocity);
}

// Each walk is cut into pieces of random length (so that stretches start at every offset), and
// after each piece the position's bits and the draw state are the plain walk's. The walks start
// on binade edges and near zero with long steps, so that they cross both many times; the test
// counts the crossings and the steps taken as stretches, so that it cannot pass on float steps alone.
TEST(StretchWalk, EqualsThePlainStepAcrossBinadeEdgesAndZero) {
    const walk_case cases[] = {
        {10000, 6.28f, 0.5f, 0.01f, 63.99f, -64.0f},   // the defaults
        {10000, 6.28f, 2.0f, 8.0f, -16.0f, 0.0f},      // long steps near zero
        {10000, 6.2832f, 0.5f, 127.9f, -4.0f, 31.99f},
        {1000, 1.0f, 0.36f, -0.5f, 32.0f, 64.0f},      // a narrow turn: y drifts one way
        {10000, 6.28f, 0.001f, 1.0f, -2.0f, 0.25f},    // tiny steps on small binades
        {100, 6.28f, 30.0f, 100.0f, -100.0f, 200.0f},  // steps too long for most binades
    };
    std::mt19937 rng(35);
    for (const walk_case& c : cases) {
        const dla::step_tables tables(c.grad, c.turn, c.velocity);
        ASSERT_FALSE(tables.steps.empty());
        dla::stretch_walk walk(tables);
        float x = c.x, y = c.y, z = c.z;
        uint64_t state = 0x3500 + static_cast<uint64_t>(c.grad);
        dla::particle plain(x, y, z);
        uint64_t plain_state = state;
        int64_t steps = 0, crossings = 0;
        auto binadeKey = [](float v) { return v == 0 ? -1000 : (std::signbit(v) ? -1 : 1) * (std::ilogb(v) + 200); };
        while (steps < 300000) {
            const int64_t n = 1 + rng() % 40;
            walk.walk(x, y, z, state, n);
            for (int64_t i = 0; i < n; ++i) {
                const dla::particle before = plain;
                plainStep(plain, plain_state, tables.step_modulus, tables.step_width, c.grad, c.velocity);
                crossings += (binadeKey(before.x) != binadeKey(plain.x)) + (binadeKey(before.y) != binadeKey(plain.y)) +
                             (binadeKey(before.z) != binadeKey(plain.z));
            }
            steps += n;
            ASSERT_EQ(bits(x), bits(plain.x)) << "after " << steps << " steps, velocity " << c.velocity;
            ASSERT_EQ(bits(y), bits(plain.y)) << "after " << steps << " steps";
            ASSERT_EQ(bits(z), bits(plain.z)) << "after " << steps << " steps";
            ASSERT_EQ(state, plain_state) << "after " << steps << " steps";
        }
        EXPECT_GT(crossings, 20) << "velocity " << c.velocity;
        if (c.velocity <= 2.0f) {
            EXPECT_GT(walk.stretchSteps(), steps / 4) << "velocity " << c.velocity;
        }
    }
}

}  // namespace
