#include "random.h"

#include <ctime>

namespace dla {

uint64_t random_state = 0;

// The seed is widened, so the upper half of the state is always 0 after seeding.
void srand(uint32_t seed) { random_state = static_cast<uint64_t>(seed); }

int32_t rand() { return nextRand(random_state); }

uint32_t seedFor(int32_t randomseed) {
    if (randomseed == 0) return static_cast<uint32_t>(std::time(nullptr));
    return static_cast<uint32_t>(randomseed);
}

void seedRandom(int32_t randomseed) { srand(seedFor(randomseed)); }

}  // namespace dla
