// The program's own random source: a 64-bit linear congruential generator. A run keeps its state
// in its session and hands it to the construction; random_state is one for the process, for the
// tests and tools that draw outside a run.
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

// n draws as one multiply and add on the state: after them the state is multiplier * s + increment.
struct rand_jump {
    uint64_t multiplier, increment;
};
constexpr rand_jump randJump(int n) {
    rand_jump j{1, 0};
    for (int i = 0; i < n; ++i) j = rand_jump{j.multiplier * rand_multiplier, j.increment * rand_multiplier + rand_increment};
    return j;
}
// The inverse of an odd number modulo 2^64, by Newton's iteration (each round doubles the bits
// that are right, and an odd a is its own inverse modulo 8).
constexpr uint64_t inverseModulo64(uint64_t a) {
    uint64_t x = a;
    for (int i = 0; i < 5; ++i) x *= 2 - a * x;
    return x;
}

// The seed the run uses: the clock's calendar time in whole seconds when randomseed is 0.
uint32_t seedFor(int32_t randomseed);
// srand(seedFor(randomseed)).
void seedRandom(int32_t randomseed);

}  // namespace dla
