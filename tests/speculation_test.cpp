// Workers' chains held against segments walked one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "indexed_walk.h"
#include "llist.h"
#include "parallel_testing.h"
#include "random.h"
#include "speculation.h"
#include "varfile.h"
#include "chain_walks.h"
#include "walk_setup.h"

namespace {

dla::settings twoSeeds(dla::LList<dla::particle>& cluster) {
    dla::settings s;
    s.num_particles = 10;
    s.threshold = 0.3f;
    dla::applyDefaults(s);
    cluster.insert(dla::particle(0, 0, 0), false);
    cluster.insert(dla::particle(1, 0, 0), false);
    return s;
}

// Rounds of a limited length, blocks small enough that chains meet the next block's within a
// round: every chain is the walk from its start, and one that stopped by itself met the next
// block's (no join here changes the radius, and nothing fills up).
TEST(Speculation, ChainsAreTheSegmentsWalkedOneByOne) {
    dla::LList<dla::particle> cluster;
    const dla::settings s = twoSeeds(cluster);
    const dla::indexed_walk walker(dla::setUpWalk(s).params, cluster);
    const uint64_t base = 12345;
    dla::speculation workers(walker, 3, 6, 5000, 100000, 1000);
    workers.newEpoch(base, 3000, 0, 1000);
    int retired = 0;
    for (int round = 1; round <= 3; ++round) {  // each round goes on where the last one ended
        workers.start(0, 1000, 200);  // a radius no join here changes
        workers.waitForRound();
        workers.stop();
        for (int k = 0; k < workers.slots(); ++k) {
            const dla::speculative_chain& chain = workers.chain(k);
            if (chain.block() < 0) continue;
            EXPECT_EQ(chain.start() % 2, 0u);
            dla_test::expectChainIsTheWalk(walker, chain, base);
            if (!chain.retired()) continue;
            ++retired;
            for (int n = 0; n < workers.slots(); ++n) {
                if (workers.chain(n).block() != chain.block() + 1) continue;
                EXPECT_TRUE(dla_test::shareARelease(chain, workers.chain(n))) << chain.block();
            }
        }
    }
    EXPECT_GT(retired, 0);
    EXPECT_GT(workers.blocksTaken(), 3);
}

// Stops in the middle of long walks: the walks go on from where they stood, to the same ends.
// Blocks lie farther apart than a chain walks in the test, however slow its thread's sleeps are
// on a loaded machine, so no chain meets the next block's and each worker keeps its first block.
TEST(Speculation, StoppedWalksGoOnWhereTheyStood) {
    dla::settings s;
    s.num_particles = 10;
    s.release_radius = 40;  // gliders wander far before they find the seed
    s.kill_offset = 400;
    dla::applyDefaults(s);
    dla::LList<dla::particle> cluster;
    cluster.insert(dla::particle(0, 0, 0), false);
    const dla::indexed_walk walker(dla::setUpWalk(s).params, cluster);
    dla::speculation workers(walker, 3, 5, 100000, 1 << 20, 100);
    workers.newEpoch(99, uint64_t{1} << 40, 0, 1000);
    for (int round = 0; round < 30; ++round) {
        workers.start(0, 1000);
        std::this_thread::sleep_for(std::chrono::microseconds(round % 3 == 0 ? 2000 : 100));
        workers.stop();
    }
    int walked = 0;
    for (int k = 0; k < workers.slots(); ++k) {
        if (workers.chain(k).block() < 0) continue;
        ++walked;
        dla_test::expectChainIsTheWalk(walker, workers.chain(k), 99);
    }
    EXPECT_EQ(walked, 3);
}

// A worker holds its first block's slot while it takes it, and the committer drops the blocks it
// has gone past just then: the chain is not dropped and is no block below the oldest one kept
// (the block was published as taken before its chain said so, and its slot was lost until the
// next radius). The worker is held at that point by a hook, not by a sleep.
std::atomic<int> taking_stage{0};  // 1: a worker is held in the hook; 2: it may go on

TEST(Speculation, ASlotBeingTakenIsNotDroppedAsNeverTaken) {
    dla::LList<dla::particle> cluster;
    const dla::settings s = twoSeeds(cluster);
    const dla::indexed_walk walker(dla::setUpWalk(s).params, cluster);
    taking_stage.store(0);
    dla::parallel_testing hooks;
    hooks.while_taking = [] {
        int idle = 0;
        if (!taking_stage.compare_exchange_strong(idle, 1)) return;  // the first take alone is held
        while (taking_stage.load() != 2) std::this_thread::yield();
    };
    const dla::parallel_testing_scope scope(hooks);
    dla::speculation workers(walker, 1, 4, 5000, 100000, 1000);
    workers.newEpoch(4242, 3000, 0, 1000);
    workers.start(0, 1000);
    while (taking_stage.load() != 1) std::this_thread::yield();
    workers.dropPassed(0, false);
    taking_stage.store(2);
    workers.stop();
    EXPECT_EQ(workers.oldestBlock(), 0);
    EXPECT_FALSE(workers.liveBelowOldest());
    workers.dropPassed(0, true);
    EXPECT_FALSE(workers.liveBelowOldest());
}

// On a radius that every join raises, each chain ends at its first join, and the first to get
// there has a lead chain walked on from it for the raised radius, and blocks after it walked
// ahead once this radius's blocks are past its join. Taken as the new radius's first blocks,
// each is the walk from its start on with the raised radius's distances.
TEST(Speculation, ALeadAndItsBlocksAheadAreTheWalksOnTheRadiusItsJoinRaises) {
    dla::LList<dla::particle> cluster;
    const dla::settings s = twoSeeds(cluster);
    const dla::indexed_walk walker(dla::setUpWalk(s).params, cluster);
    dla::speculation workers(walker, 3, 6, 5000, 100000, 1000);
    workers.newEpoch(777, 3000, 0, 0);
    std::optional<dla::speculation::lead_key> lead;
    for (int round = 0; round < 40 && !(lead && lead->ahead > 0); ++round) {
        workers.start(0, 0, 200);
        workers.waitForRound();
        workers.stop();
        lead = workers.lead();
    }
    ASSERT_TRUE(lead.has_value());
    EXPECT_GT(lead->max_rad, 0);
    ASSERT_GT(lead->ahead, 0);
    ASSERT_TRUE(workers.newEpoch(lead->base, 3000, lead->from, lead->max_rad));
    EXPECT_EQ(workers.blocksAhead(), lead->ahead);
    const dla::walk_limits limits = walker.limitsFor(lead->max_rad);
    const std::unique_ptr<dla::doomed_releases> doomed = walker.newDoomedTable();
    walker.refreshDoomed(*doomed, limits);
    const dla::walk_rules rules{&limits, doomed.get()};
    EXPECT_GT(workers.chain(0).published(), 0u);
    for (int64_t b = 0; b <= lead->ahead; ++b) {
        const dla::speculative_chain& chain = workers.chain(static_cast<int>(b));
        ASSERT_EQ(chain.block(), b);
        ASSERT_EQ(chain.start(), static_cast<uint64_t>(b) * lead->block_draws);
        dla_test::expectChainIsTheWalk(walker, chain, lead->base, &rules);
    }
}

}  // namespace
