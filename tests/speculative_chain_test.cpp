// Jumps along the random stream, and a chain walked on the test's own thread held against the
// segments walked one by one.
#include <gtest/gtest.h>

#include <cstdint>

#include "chain_walks.h"
#include "indexed_walk.h"
#include "llist.h"
#include "random.h"
#include "speculative_chain.h"
#include "varfile.h"
#include "walk_setup.h"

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

// From any start, on a cluster where gliders wander before they join or are killed: runs of
// doomed releases, single releases, joins (the chain goes on past them).
TEST(SpeculativeChain, AChainIsTheSegmentsWalkedOneByOne) {
    dla::settings s;
    s.num_particles = 10;
    s.threshold = 0.3f;
    dla::applyDefaults(s);
    dla::LList<dla::particle> cluster;
    cluster.insert(dla::particle(0, 0, 0), false);
    cluster.insert(dla::particle(1, 0, 0), false);
    const dla::indexed_walk walker(dla::setUpWalk(s).params, cluster);
    for (uint64_t start : {uint64_t{0}, uint64_t{2}, uint64_t{4242}}) {
        dla::speculative_chain chain(2000, 1 << 16, 256);
        chain.walkHere(walker, 0, 99, start, 0, 1000, 1500);
        ASSERT_EQ(chain.block(), 0);
        ASSERT_EQ(chain.start(), start);
        ASSERT_GT(chain.published(), 500u);  // it ends when its room for joins is full
        EXPECT_TRUE(chain.retired());
        dla_test::expectChainIsTheWalk(walker, chain, 99);
    }
}

}  // namespace
