#include "random.h"

namespace dla {

uint64_t random_state = 0;
void srand(uint32_t seed) { random_state = seed; }
int32_t rand() { return nextRand(random_state); }
uint32_t seedFor(int32_t randomseed) { return static_cast<uint32_t>(randomseed); }
void seedRandom(int32_t randomseed) { srand(seedFor(randomseed)); }

}  // namespace dla
