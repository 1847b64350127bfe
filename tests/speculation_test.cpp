// Jumps along the random stream, and workers' chains held against segments walked one by one.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "indexed_walk.h"
#include "llist.h"
#include "random.h"
#include "speculation.h"
#include "varfile.h"

namespace {

TEST(AdvanceState, MatchesDrawsOneByOne) {
    for (uint64_t start : {uint64_t{0}, uint64_t{1}, uint64_t{99}, ~uint64_t{0}, uint64_t{0x123456789abcdefULL}}) {
        uint64_t state = start;
        for (uint64_t n = 0; n <= 5000; ++n) {
            ASSERT_EQ(dla::advanceState(start, n), state) << start << " " << n;
            dla::nextRand(state);
        }
    }
    // A large jump is the same as two halves.
    const uint64_t n = (uint64_t{1} << 40) + 12345;
    EXPECT_EQ(dla::advanceState(dla::advanceState(7, n), n), dla::advanceState(7, 2 * n));
}

// Each worker's published segments are exactly the segments walked one by one from its start,
// each ending where the next release begins, and its join is the walk's.
TEST(Speculation, ChainsAreTheSegmentsWalkedOneByOne) {
    dla::settings s;
    s.num_particles = 10;
    s.threshold = 0.3f;
    dla::applyDefaults(s);
    dla::LList<dla::particle> cluster;
    cluster.insert(dla::particle(0, 0, 0), false);
    cluster.insert(dla::particle(1, 0, 0), false);
    const dla::indexed_walk walker(s, cluster);
    const uint64_t base = 12345;
    const std::vector<uint64_t> starts = {0, 2, 1000, 77778};
    const size_t capacity = 300;
    dla::speculation workers(walker, static_cast<int>(starts.size()), capacity);
    for (int round = 0; round < 3; ++round) {  // the same chains again each time they start
        workers.start(base, starts);
        workers.waitForChains();
        for (int k = 0; k < workers.workers(); ++k) {
            const dla::speculative_chain& chain = workers.chain(k);
            ASSERT_EQ(chain.start(), starts[static_cast<size_t>(k)]);
            uint64_t offset = chain.start();
            uint64_t state = dla::advanceState(base, offset);
            uint32_t crowded = 0;
            const size_t n = chain.published();
            ASSERT_TRUE(chain.joined() || n == capacity) << k;
            for (size_t i = 0; i < n; ++i) {
                const dla::walk_end end = walker.walk(state, dla::walk_until::end_of_release);
                ASSERT_EQ(end.outcome, dla::walk_outcome::killed);
                offset += dla::drawsOf(end.counted);
                state = end.state;
                crowded += static_cast<uint32_t>(end.counted.crowded_kills);
                ASSERT_EQ(chain.end(i), offset) << k << " " << i;
                ASSERT_EQ(chain.crowdedUpTo(i), crowded) << k << " " << i;
                ASSERT_EQ(dla::advanceState(base, offset), state);
            }
            if (chain.joined()) {
                const dla::walk_end end = walker.walk(state, dla::walk_until::end_of_release);
                ASSERT_EQ(end.outcome, dla::walk_outcome::joined);
                EXPECT_EQ(end.state, workers.chain(k).join().state);
            }
        }
        workers.stop();
    }
}

// A stop ends chains that would walk on for a long time, and the workers start again after it.
TEST(Speculation, StopEndsLongWalks) {
    dla::settings s;
    s.num_particles = 10;
    s.release_radius = 40;  // gliders wander far before they find the seed
    s.kill_offset = 400;
    dla::applyDefaults(s);
    dla::LList<dla::particle> cluster;
    cluster.insert(dla::particle(0, 0, 0), false);
    const dla::indexed_walk walker(s, cluster);
    dla::speculation workers(walker, 3, size_t{1} << 20);
    for (int round = 0; round < 20; ++round) {
        workers.start(static_cast<uint64_t>(round), {0, 1000, 2000});
        if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        workers.stop();
    }
}

}  // namespace
