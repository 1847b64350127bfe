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

// The published segments of a chain are the segments walked one by one from its start: each
// ends where the next release begins, joins included (the chain goes on past them), and a walk
// stopped in the middle of a segment goes on from where it stood.
void expectChainIsTheWalk(const dla::indexed_walk& walker, dla::speculative_chain& chain, uint64_t base) {
    uint64_t offset = chain.start();
    uint64_t state = dla::advanceState(base, offset);
    for (size_t i = 0; i < chain.published(); ++i) {
        const dla::segment_record& seg = chain.segment(i);
        const dla::walk_end end = walker.walk(state, dla::walk_until::end_of_release);
        offset += dla::drawsOf(end.counted);
        state = end.state;
        ASSERT_EQ(seg.end, offset) << i;
        ASSERT_EQ(dla::advanceState(base, offset), state);
        ASSERT_EQ(seg.crowded, static_cast<uint32_t>(end.counted.crowded_kills)) << i;
        ASSERT_EQ(seg.join >= 0, end.outcome == dla::walk_outcome::joined) << i;
        ASSERT_GT(chain.footprintEnd(i) - chain.footprintBegin(i), 0) << i;
        if (seg.join >= 0) {
            const dla::particle p = chain.join(seg.join).position;
            ASSERT_TRUE(p.x == end.position.x && p.y == end.position.y && p.z == end.position.z) << i;
        }
    }
}

dla::settings twoSeeds(dla::LList<dla::particle>& cluster) {
    dla::settings s;
    s.num_particles = 10;
    s.threshold = 0.3f;
    dla::applyDefaults(s);
    cluster.insert(dla::particle(0, 0, 0), false);
    cluster.insert(dla::particle(1, 0, 0), false);
    return s;
}

TEST(Speculation, ChainsAreTheSegmentsWalkedOneByOne) {
    dla::LList<dla::particle> cluster;
    const dla::settings s = twoSeeds(cluster);
    const dla::indexed_walk walker(s, cluster);
    const uint64_t base = 12345;
    const std::vector<uint64_t> starts = {0, 2, 1000, 77778};
    dla::speculation workers(walker, static_cast<int>(starts.size()), 5000, 100000, 1000);
    for (int k = 0; k < workers.workers(); ++k) workers.reset(k, starts[static_cast<size_t>(k)]);
    for (int round = 1; round <= 3; ++round) {  // each round goes on where the last one ended
        workers.start(base, 0, 1000, 200);  // a radius no join here changes
        workers.waitForRound();
        workers.stop();
        for (int k = 0; k < workers.workers(); ++k) {
            ASSERT_EQ(workers.chain(k).published(), static_cast<size_t>(200 * round));
            expectChainIsTheWalk(walker, workers.chain(k), base);
        }
    }
}

// Stops in the middle of long walks: the walks go on from where they stood, to the same ends.
TEST(Speculation, StoppedWalksGoOnWhereTheyStood) {
    dla::settings s;
    s.num_particles = 10;
    s.release_radius = 40;  // gliders wander far before they find the seed
    s.kill_offset = 400;
    dla::applyDefaults(s);
    dla::LList<dla::particle> cluster;
    cluster.insert(dla::particle(0, 0, 0), false);
    const dla::indexed_walk walker(s, cluster);
    dla::speculation workers(walker, 3, 100000, 1 << 20, 100);
    for (int k = 0; k < 3; ++k) workers.reset(k, static_cast<uint64_t>(1000 * k));
    for (int round = 0; round < 30; ++round) {
        workers.start(99, 0, 1000);
        std::this_thread::sleep_for(std::chrono::microseconds(round % 3 == 0 ? 2000 : 100));
        workers.stop();
    }
    for (int k = 0; k < 3; ++k) expectChainIsTheWalk(walker, workers.chain(k), 99);
}

}  // namespace
