// The program's own random source: one 64-bit linear congruential state for the process.
#pragma once

#include <cstdint>

namespace dla {

inline constexpr uint64_t rand_multiplier = 6364136223846793005ULL;
inline constexpr uint64_t rand_increment = 1;
inline constexpr int32_t rand_max = 2147483647;

extern uint64_t random_state;

// The state becomes seed; its upper 32 bits become 0.
void srand(uint32_t seed);
// Advances the state and returns bits 21 to 51 of the new state, 0 to 2^31 - 1.
int32_t rand();

// The same step on a state held elsewhere (the walker keeps it in a local in its hot loop).
inline int32_t nextRand(uint64_t& state) {
    state = state * rand_multiplier + rand_increment;
    return static_cast<int32_t>((state >> 21) & static_cast<uint64_t>(rand_max));
}

// The seed the run uses: the clock's calendar time in whole seconds when randomseed is 0.
uint32_t seedFor(int32_t randomseed);
// srand(seedFor(randomseed)).
void seedRandom(int32_t randomseed);

}  // namespace dla
