// The remainder by multiplication.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "step_tables.h"

namespace {

// The remainder by multiplication against the % operator, for every draw near a multiple of the
// divisor and for random draws, over divisors from 1 to the largest a draw can have.
TEST(FastModulus, MatchesTheRemainderOfEveryDraw) {
    std::mt19937 rng(8);
    const uint32_t largest_draw = 2147483647u;
    for (const uint32_t d : {1u, 2u, 3u, 7u, 10000u, 62800u, 62831u, 262143u, 262144u, 1000000u, 2147483647u}) {
        const dla::fast_modulus mod(d);
        auto check = [&](uint32_t r) { ASSERT_EQ(mod(r), r % d) << r << " mod " << d; };
        for (uint32_t r : {0u, 1u, largest_draw, largest_draw - 1}) check(r);
        for (uint64_t q = largest_draw / d, k = 0; k < 200 && q > 0; ++k, q -= std::max<uint64_t>(1, q / 150))
            for (const int64_t near : {-1, 0, 1}) {
                const int64_t r = static_cast<int64_t>(q * d) + near;
                if (r >= 0 && r <= largest_draw) check(static_cast<uint32_t>(r));
            }
        for (int i = 0; i < 20000; ++i) check(rng() & largest_draw);
        if (HasFatalFailure()) return;
    }
}

}  // namespace

namespace {

// The check macro stops a run on a broken invariant, in the builds that turn checks on.
TEST(StepTablesDeathTest, ADivisorOfZeroStopsTheRun) {
#ifdef DLA_CHECKS
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(dla::fast_modulus{0}, "^dla: internal check failed: the fast remainder needs a divisor of at least 1");
#else
    GTEST_SKIP() << "checks are off in this build";
#endif
}

}  // namespace
