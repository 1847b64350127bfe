// The policy of which chain each worker walks, called on the test's one thread as the workers
// and the committer would: which block comes next and where it starts, the bound on blocks out
// at once, leads claimed once for each join and freed when the committer goes past them, blocks
// ahead on a lead, a new epoch that hands a lead and its blocks ahead over as its first blocks
// (or starts afresh), and chains given up. No chain walks here: a chain's frontier is its start.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "block_policy.h"
#include "speculative_chain.h"

namespace {

using dla::worker_mode;

// Four workers and four slots (so two chains ahead); blocks of 1,000 draws from base 1, on
// radius 10: the first starts a quarter of a block on, at 250.
struct fixture {
    dla::block_policy policy{4, 4, 64, 64, 8};
    std::vector<std::pair<int, int32_t>> prepared;  // each call of claimLead's prepare

    fixture() { EXPECT_FALSE(policy.newEpoch(1, 1001, 0, 10)); }
    dla::worker_plan& w(int k) { return policy.plan(k); }
    bool claim(int k, uint64_t from, uint64_t base, int32_t max_rad) {
        return policy.claimLead(w(k), from, base, max_rad,
                                [&](int lead, int32_t rad) { prepared.emplace_back(lead, rad); });
    }
};

TEST(BlockPolicy, TakesTheNextBlockNotPassedWhileItsSlotIsFree) {
    fixture f;
    ASSERT_TRUE(f.policy.take(f.w(0)));
    EXPECT_EQ(f.w(0).mode, worker_mode::block);
    EXPECT_EQ(f.w(0).block, 0);
    EXPECT_EQ(f.policy.chain(0).block(), 0);
    EXPECT_EQ(f.policy.chain(0).start(), 250u);  // the odd block length rounded down to even
    ASSERT_TRUE(f.policy.take(f.w(1)));
    EXPECT_EQ(f.policy.chain(1).start(), 1250u);

    // Block 2 starts where the committer is: it is never taken.
    f.policy.committerAt(2250);
    ASSERT_TRUE(f.policy.take(f.w(2)));
    EXPECT_EQ(f.w(2).block, 3);
    EXPECT_EQ(f.w(2).slot, 3);
    EXPECT_EQ(f.policy.chain(3).start(), 3250u);
    EXPECT_EQ(f.policy.chain(2).block(), -1);

    // Block 4 would be in block 0's slot: no more than four blocks are out at once.
    EXPECT_FALSE(f.policy.take(f.w(3)));
    EXPECT_EQ(f.w(3).mode, worker_mode::free);
    EXPECT_EQ(f.policy.blocksTaken(), 3);

    // While the workers walk, a passed chain is dropped only once its worker has left it.
    f.policy.dropPassed(2250, false);
    EXPECT_EQ(f.policy.oldestBlock(), 0);
    f.policy.blockWalked(f.w(0), false);  // the committer has gone past its frontier
    EXPECT_TRUE(f.policy.chain(0).retired());
    EXPECT_EQ(f.w(0).mode, worker_mode::free);
    f.policy.dropPassed(2250, false);
    EXPECT_EQ(f.policy.oldestBlock(), 1);  // block 1 still walks
    EXPECT_EQ(f.policy.chain(0).block(), -1);
    EXPECT_FALSE(f.policy.liveBelowOldest());
    ASSERT_TRUE(f.policy.take(f.w(3)));
    EXPECT_EQ(f.w(3).block, 4);
    EXPECT_EQ(f.w(3).slot, 0);
    EXPECT_EQ(f.policy.chain(0).start(), 4250u);

    // While they stand, a chain the committer has passed is dropped though it walks on, and
    // its worker finds it gone at its next turn; the skipped block is passed over.
    EXPECT_FALSE(f.policy.leftDropped(f.w(1)));
    f.policy.dropPassed(2250, true);
    EXPECT_EQ(f.policy.oldestBlock(), 3);  // block 3 starts beyond the committer
    EXPECT_TRUE(f.policy.leftDropped(f.w(1)));
    EXPECT_EQ(f.w(1).mode, worker_mode::free);
    EXPECT_FALSE(f.policy.leftDropped(f.w(2)));
    EXPECT_FALSE(f.policy.liveBelowOldest());
}

TEST(BlockPolicy, AChainIsGivenUpWhenItEndsOrTheCommitterPassesIt) {
    fixture f;
    ASSERT_TRUE(f.policy.take(f.w(0)));
    for (int segment = 0; segment < 40; ++segment) f.policy.blockWalked(f.w(0), false);  // no next block to meet
    EXPECT_FALSE(f.policy.chain(0).retired());
    EXPECT_EQ(f.w(0).mode, worker_mode::block);
    f.policy.blockWalked(f.w(0), true);
    EXPECT_TRUE(f.policy.chain(0).retired());
    EXPECT_EQ(f.w(0).mode, worker_mode::free);

    ASSERT_TRUE(f.policy.take(f.w(1)));
    f.policy.committerAt(f.policy.chain(1).start());  // at its frontier: not yet past it
    f.policy.blockWalked(f.w(1), false);
    EXPECT_FALSE(f.policy.chain(1).retired());
    f.policy.committerAt(f.policy.chain(1).start() + 2);
    f.policy.blockWalked(f.w(1), false);
    EXPECT_TRUE(f.policy.chain(1).retired());
}

// A join is claimed by the first chain to find it, at most three at a time; a lead whose join
// the committer goes past is free again, but not while a block ahead is walked on it.
TEST(BlockPolicy, ALeadIsClaimedOnceForItsJoinAndFreedOnceThePassedJoinIsLeft) {
    fixture f;
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(f.policy.take(f.w(k)));
    ASSERT_TRUE(f.claim(0, 900, 77, 12));
    EXPECT_EQ(f.w(0).mode, worker_mode::lead);
    EXPECT_EQ(f.policy.leadOf(f.w(0)).from, 900u);
    EXPECT_EQ(f.policy.leadOf(f.w(0)).base, 77u);
    EXPECT_EQ(f.policy.leadOf(f.w(0)).max_rad, 12);
    EXPECT_EQ(f.policy.leadOf(f.w(0)).block_draws, 1000u);
    EXPECT_EQ(f.policy.leadOf(f.w(0)).chain->start(), 0u);
    EXPECT_FALSE(f.claim(1, 900, 77, 12));  // the same join, found by another chain
    EXPECT_EQ(f.w(1).mode, worker_mode::block);
    ASSERT_TRUE(f.claim(1, 5000, 78, 12));
    ASSERT_TRUE(f.claim(2, 6000, 79, 13));
    EXPECT_FALSE(f.claim(3, 7000, 80, 13));  // none free
    ASSERT_EQ(f.prepared.size(), 3u);
    EXPECT_EQ(f.prepared[2], std::make_pair(f.w(2).lead, 13));

    // Worker 3 walks a block ahead on the nearest lead, the one at 900.
    f.policy.blockWalked(f.w(3), true);
    ASSERT_TRUE(f.policy.take(f.w(3)));
    ASSERT_EQ(f.w(3).mode, worker_mode::ahead);
    EXPECT_EQ(f.w(3).ahead_lead, f.w(0).lead);
    const auto lead = f.policy.lead();  // the one with blocks ahead
    ASSERT_TRUE(lead.has_value());
    EXPECT_EQ(lead->from, 900u);
    EXPECT_EQ(lead->ahead, 1);

    // The committer goes past 900: the join was not its. The lead's worker is free, the blocks
    // ahead are dropped, and the lead is free once the block ahead on it is left.
    f.policy.committerAt(1000);
    f.policy.leadWalked(f.w(1), true);
    EXPECT_EQ(f.w(1).mode, worker_mode::lead);
    f.policy.leadWalked(f.w(0), true);
    EXPECT_EQ(f.w(0).mode, worker_mode::free);
    EXPECT_TRUE(f.policy.leadOf(f.w(0)).chain->retired());
    EXPECT_FALSE(f.claim(3, 7000, 80, 13));  // as a block's worker would, with worker 3's plan
    EXPECT_TRUE(f.policy.leftDroppedAhead(f.w(3)));
    EXPECT_EQ(f.w(3).mode, worker_mode::free);
    EXPECT_TRUE(f.claim(3, 7000, 80, 13));
    EXPECT_EQ(f.w(3).lead, f.w(0).lead);
    EXPECT_EQ(f.prepared.size(), 4u);

    // A lead whose chain ended before the committer came to its join stays claimed, for the
    // committer may yet commit that join; once it has gone past, the lead is free.
    f.policy.leadWalked(f.w(1), false);
    EXPECT_EQ(f.w(1).mode, worker_mode::free);
    EXPECT_TRUE(f.policy.leadOf(f.w(1)).chain->retired());
    EXPECT_FALSE(f.claim(0, 5000, 78, 12));
    EXPECT_FALSE(f.claim(0, 8000, 81, 13));
    f.policy.committerAt(5001);
    EXPECT_TRUE(f.claim(0, 8000, 81, 13));
    EXPECT_EQ(f.w(0).lead, f.w(1).lead);
}

// The committer commits a lead's join: the lead chain is block 0 of the new radius and its worker
// walks on with it, and so are the blocks ahead on it with theirs; the next block comes after
// them, on the lead's block length. A new epoch at any other join starts all blocks afresh.
TEST(BlockPolicy, ANewEpochAtALeadsJoinHandsTheLeadAndItsBlocksAheadOver) {
    for (const bool at_the_lead : {true, false}) {
        SCOPED_TRACE(at_the_lead);
        fixture f;
        ASSERT_TRUE(f.policy.take(f.w(0)));
        ASSERT_TRUE(f.claim(0, 1100, 4242, 12));  // block 0's chain found a join at 1100
        ASSERT_TRUE(f.policy.take(f.w(1)));      // block 1 would start past it, at 1250
        ASSERT_TRUE(f.policy.take(f.w(2)));
        ASSERT_TRUE(f.policy.take(f.w(3)));  // both chains ahead are out: block 1 of this radius
        EXPECT_EQ(f.w(1).mode, worker_mode::ahead);
        EXPECT_EQ(f.w(2).mode, worker_mode::ahead);
        EXPECT_EQ(f.policy.aheadChain(f.w(1)).block(), 1);
        EXPECT_EQ(f.policy.aheadChain(f.w(2)).start(), 2000u);
        EXPECT_EQ(f.w(3).mode, worker_mode::block);
        EXPECT_EQ(f.w(3).block, 1);
        const auto lead = f.policy.lead();
        ASSERT_TRUE(lead.has_value());
        EXPECT_EQ(lead->ahead, 2);
        EXPECT_EQ(lead->block_draws, 1000u);
        const dla::speculative_chain* const lead_chain = f.policy.leadOf(f.w(0)).chain.get();
        const dla::speculative_chain* const ahead1 = &f.policy.aheadChain(f.w(1));
        const dla::speculative_chain* const ahead2 = &f.policy.aheadChain(f.w(2));

        if (!at_the_lead) {
            EXPECT_FALSE(f.policy.newEpoch(4242, 2000, 1102, 12));
            for (int k = 0; k < 4; ++k) EXPECT_EQ(f.w(k).mode, worker_mode::free);
            for (int s = 0; s < f.policy.slots(); ++s) EXPECT_EQ(f.policy.chain(s).block(), -1);
            EXPECT_FALSE(f.policy.lead().has_value());
            EXPECT_EQ(f.policy.blocksAhead(), 0);
            ASSERT_TRUE(f.policy.take(f.w(0)));
            EXPECT_EQ(f.w(0).block, 0);
            EXPECT_EQ(f.policy.chain(0).start(), 500u);  // a quarter of the new length
            continue;
        }
        ASSERT_TRUE(f.policy.newEpoch(4242, 2000, 1100, 12));
        EXPECT_EQ(&f.policy.chain(0), lead_chain);
        EXPECT_EQ(&f.policy.chain(1), ahead1);
        EXPECT_EQ(&f.policy.chain(2), ahead2);
        EXPECT_EQ(f.policy.chain(3).block(), -1);
        EXPECT_EQ(f.policy.base(), 4242u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(f.w(k).mode, worker_mode::block) << k;
            EXPECT_EQ(f.w(k).block, k);
            EXPECT_EQ(f.w(k).slot, k);
            EXPECT_EQ(f.policy.chain(k).block(), k);
            EXPECT_EQ(f.policy.chain(k).start(), 1000u * static_cast<uint64_t>(k));
        }
        EXPECT_EQ(f.w(3).mode, worker_mode::free);
        EXPECT_EQ(f.policy.blocksTaken(), 5);  // blocks 0 and 1 of the first radius, 0-2 of this one
        EXPECT_EQ(f.policy.blocksAhead(), 2);
        EXPECT_FALSE(f.policy.lead().has_value());
        ASSERT_TRUE(f.policy.take(f.w(3)));
        EXPECT_EQ(f.w(3).block, 3);
        EXPECT_EQ(f.policy.chain(3).start(), 3000u);
    }
}

// A worker that found no memory leaves each chain as if it had ended there, in each mode, and
// walks no more; a lead it left is still handed over, with no worker.
TEST(BlockPolicy, AWorkerThatGivesUpLeavesItsChainsEnded) {
    fixture f;
    ASSERT_TRUE(f.policy.take(f.w(0)));
    ASSERT_TRUE(f.policy.take(f.w(1)));
    ASSERT_TRUE(f.claim(1, 1300, 4242, 12));  // block 1's chain found a join at 1300
    ASSERT_TRUE(f.policy.take(f.w(2)));
    ASSERT_EQ(f.w(2).mode, worker_mode::ahead);
    dla::speculative_chain& ahead = f.policy.aheadChain(f.w(2));
    const dla::speculative_chain* const lead_chain = f.policy.leadOf(f.w(1)).chain.get();
    for (int k = 0; k < 3; ++k) f.policy.giveUp(f.w(k));
    EXPECT_EQ(f.policy.workersGaveUp(), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.w(k).mode, worker_mode::free) << k;
    EXPECT_TRUE(f.policy.chain(0).retired());
    EXPECT_TRUE(lead_chain->retired());
    EXPECT_TRUE(ahead.retired());
    // The lead's join is claimed still, and no other chain claims it.
    EXPECT_FALSE(f.claim(3, 1300, 4242, 12));
    ASSERT_TRUE(f.policy.newEpoch(4242, 2000, 1300, 12));
    EXPECT_EQ(&f.policy.chain(0), lead_chain);
    EXPECT_EQ(f.policy.blocksAhead(), 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f.w(k).mode, worker_mode::free) << k;
}

}  // namespace
