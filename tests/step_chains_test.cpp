// The draws from two generator chains against the one generator's draws, in its order.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "random.h"
#include "step_chains.h"
#include "step_tables.h"

namespace {

// From random states (and the states next to zero and to the top), every step's two remainders
// are the one generator's next two draws' remainders, and the state after any number of steps is
// the generator's after twice as many draws: the queue's look ahead never shows.
TEST(StepChains, AreTheGeneratorsDrawsInItsOrder) {
    const dla::step_tables tables(10000, 6.28f, 0.5f);
    std::mt19937_64 rng(35);
    for (int run = 0; run < 200; ++run) {
        const uint64_t start = run == 0 ? 0 : run == 1 ? UINT64_MAX : rng();
        dla::step_chains draws(tables, start);
        uint64_t plain = start;
        const int steps = 1 + static_cast<int>(rng() % 100);
        for (int i = 0; i < steps; ++i) {
            uint32_t ra, rb;
            draws.pop(ra, rb, tables.steps.data(), tables.steps.data());
            ASSERT_EQ(ra, tables.step_mod(static_cast<uint32_t>(dla::nextRand(plain)))) << "step " << i;
            ASSERT_EQ(rb, tables.step_mod(static_cast<uint32_t>(dla::nextRand(plain)))) << "step " << i;
            ASSERT_EQ(draws.state(), plain) << "after step " << i;
        }
    }
}

}  // namespace
