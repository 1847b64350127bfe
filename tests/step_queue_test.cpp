// The draws queued ahead against the plain stepper.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "random.h"
#include "step_queue.h"
#include "step_tables.h"

namespace {

// The queued draws take the very steps of the plain stepper, and give back the state after the
// steps taken, though they have drawn eight steps further.
TEST(StepQueue, TakesThePlainStepsAndGivesBackTheirState) {
    const dla::step_tables tables(10000, 6.28f, 0.5f);
    const dla::table_stepper step{tables.steps.data(), tables.step_mod};
    std::mt19937_64 rng(4);
    for (int trial = 0; trial < 2000; ++trial) {
        uint64_t state = rng();
        dla::step_queue<8> queue(step, state);
        double x = 1, y = 2, z = 3, qx = 1, qy = 2, qz = 3;
        ASSERT_EQ(queue.stateAt(queue.ahead()), state) << trial;
        for (int i = 0, n = static_cast<int>(rng() % 40); i < n; ++i) {
            step(state, x, y, z);
            queue(qx, qy, qz);
            ASSERT_TRUE(qx == x && qy == y && qz == z) << trial << " step " << i;
        }
        ASSERT_EQ(queue.stateAt(queue.ahead()), state) << trial;
    }
    for (const uint64_t odd : {UINT64_C(1), dla::rand_multiplier, UINT64_C(0xFFFFFFFFFFFFFFFF)})
        EXPECT_EQ(odd * dla::inverseModulo64(odd), 1u);
}

}  // namespace
