/*
 * Checks the dla generator against fixed numbers and against a separate model of its 64-bit
 * multiply-and-add step. The tests share the global dla::random_state, so each seeds or sets it
 * before reading it. Within a test the order of draws matters, since every draw moves the state
 * on.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "random.h"

namespace {

// The generator's step, written out from its definition.
uint64_t lcg(uint64_t state) { return state * 6364136223846793005ULL + 1ULL; }
// The mask keeps 31 bits, so the result is never negative; a state below 2^21, such as 1, gives 0.
int32_t bits21to51(uint64_t state) { return static_cast<int32_t>((state >> 21) & 0x7FFFFFFFULL); }

TEST(RandomSource, FirstDrawsAfterSeedOne) {
    dla::srand(1);
    EXPECT_EQ(dla::random_state, 1u);
    // Worked out with arbitrary-precision integers: state 6364136223846793006, then
    // 13885033948157127959.
    EXPECT_EQ(dla::rand(), 262236772);
    EXPECT_EQ(dla::random_state, 6364136223846793006ULL);
    EXPECT_EQ(dla::rand(), 208042609);
    EXPECT_EQ(dla::random_state, 13885033948157127959ULL);
    EXPECT_EQ(dla::rand(), 800207362);
    EXPECT_EQ(dla::rand(), 428428949);

    uint64_t state = 1;
    // The four draws above already moved the generator on, so the model catches up first; i = 0
    // below is draw 5.
    for (int i = 0; i < 4; ++i) state = lcg(state);
    for (int i = 0; i < 1000; ++i) {
        state = lcg(state);
        const int32_t r = dla::rand();
        ASSERT_EQ(r, bits21to51(state)) << "draw " << i + 5;
        ASSERT_GE(r, 0);
    }
}

TEST(RandomSource, SrandClearsTheUpperHalfAndRestartsTheSequence) {
    // Starting from all ones exposes any upper bit that seeding leaves behind.
    dla::random_state = 0xFFFFFFFFFFFFFFFFULL;
    dla::srand(0xFFFFFFFFu);
    EXPECT_EQ(dla::random_state, 0x00000000FFFFFFFFULL);

    dla::srand(1);
    const int32_t first = dla::rand();
    dla::rand();
    dla::srand(1);
    EXPECT_EQ(dla::rand(), first);

    // Seed 0 is a seed like any other: the first state is the increment alone.
    dla::srand(0);
    EXPECT_EQ(dla::rand(), 0);
    EXPECT_EQ(dla::random_state, 1u);
}

TEST(RandomSource, SeedComesFromTheSettingOrTheClock) {
    EXPECT_EQ(dla::seedFor(1), 1u);
    EXPECT_EQ(dla::seedFor(2147483647), 2147483647u);

    // The clock may tick between the calls, so the seed is bounded from both sides.
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    const uint32_t seed = dla::seedFor(0);
    const auto after = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_GE(seed, before);
    EXPECT_LE(seed, after);

    dla::random_state = 0xABCDEF0123456789ULL;
    dla::seedRandom(12345);
    EXPECT_EQ(dla::random_state, 12345u);
}

}  // namespace
