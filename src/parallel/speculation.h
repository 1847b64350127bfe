// Walks on the future of the random stream, done by worker threads while the committer walks
// the present. The stream ahead of the committer is cut into blocks of a fixed number of draws;
// a worker takes the next block and follows a chain of segments (one release to its kill or
// join) from the release at its start, publishing for each segment where it ended, the cluster
// it was walked on and where it went. A chain from anywhere meets the true one after a while and
// agrees with it from there on; so does the next block's chain, and where the two meet this
// block's work is done: its worker takes the next block. The committer checks each segment it
// takes against the particles that joined since it was walked. Workers walk on while the
// committer records a join, unless it changes the radius or moves the index's memory: then it
// stops them first, and they go on afterwards where they stopped. A chain that ends at a join
// that raises the radius hands its worker a lead chain: the walk on from that join on the raised
// radius, which becomes that radius's first block, and the blocks after it are walked ahead too.
//
// Which chain each worker walks, when the committer drops it, the lead chains and the blocks
// ahead are block_policy's (block_policy.h, with the drawings of a chain's life and a worker's
// modes, and who may call what); the worker threads and their rounds (start, stop, the tickets)
// are a worker_pool's (worker_pool.h); a chain's segments and how they are walked are
// speculative_chain.h's. This file walks: each worker's round asks the policy what to walk,
// walks a segment of it, and tells the policy how it ended.
//
// Who writes what, and when ("stand": between stop() and start(), checked by workersStand()):
//
//   field                          written by                        read by
//   version_                       the committer                     workers (acquire)
//   max_rad_, round_limit_         the committer while they stand    workers
//   the pool's round and stop      the committer (worker_pool.h)     workers
//   a lead's walk (lead_walks_)    its claimer, in the policy's      its worker and those of the
//                                  claimLead(), under its lock       blocks ahead on it
//   a worker's scratch             its worker                        its worker
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "block_policy.h"
#include "indexed_walk.h"
#include "margins.h"
#include "speculative_chain.h"
#include "worker_pool.h"

namespace dla {

// The worker threads and the chains of the blocks they walk.
class speculation {
public:
    // workers threads that walk on walker, with chains for slots blocks at a time; each chain
    // has room for segments segments, balls footprint balls and joins joins at first.
    speculation(const indexed_walk& walker, int workers, int slots, size_t segments, size_t balls, size_t joins);
    ~speculation();
    speculation(const speculation&) = delete;
    speculation& operator=(const speculation&) = delete;

    int workers() const { return policy_.workers(); }
    int slots() const { return policy_.slots(); }
    speculative_chain& chain(int slot) { return policy_.chain(slot); }

    // Only while stopped: every chain is dropped, and blocks begin again from base, one every
    // block_draws draws (even: releases start at even offsets), for radius max_rad. When the
    // committer got to base by a join that raised the radius, from is where it was (the offset
    // where that join's segment ended): a chain walked ahead from there for this radius becomes
    // the first block, and this returns true.
    bool newEpoch(uint64_t base, uint64_t block_draws, uint64_t from, int32_t max_rad) {
        DLA_CHECK(workersStand(), "a new epoch begins only while the workers stand");
        return policy_.newEpoch(base, block_draws, from, max_rad);
    }
    // The chains of the oldest blocks that the committer, now at offset, has gone past are
    // dropped, in the order of their blocks, so that no worker still compares with a dropped
    // one; while the workers walk (stopped false), only those whose workers have left them.
    void dropPassed(uint64_t offset, bool stopped) {
        DLA_CHECK(!stopped || workersStand(), "chains are dropped as if the workers stood only while they do");
        policy_.dropPassed(offset, stopped);
    }
    // Whether a chain that is not dropped holds a block below the oldest one the committer
    // keeps: its slot would be lost until the next radius. Read by the committer.
    bool liveBelowOldest() const { return policy_.liveBelowOldest(); }
    int64_t oldestBlock() const { return policy_.oldestBlock(); }
    // Only while stopped: the blocks taken since the start, and of those the ones walked ahead
    // on a raised radius before the join that raised it was committed.
    int64_t blocksTaken() const {
        DLA_CHECK(workersStand(), "the blocks taken are counted only while the workers stand");
        return policy_.blocksTaken();
    }
    int64_t blocksAhead() const {
        DLA_CHECK(workersStand(), "the blocks ahead are counted only while the workers stand");
        return policy_.blocksAhead();
    }
    // Only while stopped: the workers that found no memory and walk no more.
    int workersGaveUp() const {
        DLA_CHECK(workersStand(), "the workers are counted only while they stand");
        return policy_.workersGaveUp();
    }
    // Only while stopped: the join a lead chain has been claimed for, if any, the one with blocks
    // ahead first: where its segment ends, the state there and the radius it raises to; and the
    // blocks after its first that are walked ahead on it, and their length.
    using lead_key = block_policy::lead_key;
    std::optional<lead_key> lead() const {
        DLA_CHECK(workersStand(), "the lead is read only while the workers stand");
        return policy_.lead();
    }
    // Where the committer is, as a hint for the workers: a chain it has gone past stops.
    void committerAt(uint64_t offset) { policy_.committerAt(offset); }

    // The workers go on, on the cluster of version joins and radius max_rad; the radius must not
    // change until stop(). With a round limit, each walks that many segments at most and then
    // waits.
    void start(int32_t version, int32_t max_rad, size_t round_limit = 0);
    // The cluster now holds version joins, all of them recorded in the walk, the radius unchanged.
    void recorded(int32_t version) { version_.store(version, std::memory_order_release); }
    // Stops the walks; on return no worker reads the walk or writes a chain.
    void stop();
    // Waits until every worker has ended its round by itself (with a round limit).
    void waitForRound();
    // Whether no worker walks, nor can until start(): what the rules "only while stopped" need.
    bool workersStand() const;

private:
    // The distances and doomed table of a lead's raised radius, set up when it is claimed.
    struct lead_walk {
        std::unique_ptr<doomed_releases> doomed;
        walk_limits limits;
        walk_rules rules{};
    };

    // Worker k's round, on its thread: one segment at a time of what its plan says, by a
    // function for each mode; each returns false when the round ends.
    void round(size_t k);
    void walkRound(size_t k);
    bool walkFree(size_t k);
    bool walkBlock(size_t k);
    bool walkTakenBlock(size_t k);  // a block it holds
    bool walkLead(size_t k);
    bool walkAhead(size_t k);
    worker_plan& planOf(size_t k) { return policy_.plan(static_cast<int>(k)); }
    walk_scratch& scratchOf(size_t k) { return *scratch_[k]; }

    const indexed_walk& walker_;
    block_policy policy_;
    std::array<lead_walk, block_policy::lead_count> lead_walks_;  // of each of the policy's leads
    std::vector<std::unique_ptr<walk_scratch>> scratch_;            // of each worker
    // Written only while no worker walks (version_ below apart).
    int32_t max_rad_ = 0;
    size_t round_limit_ = 0;
    alignas(cache_line) std::atomic<int32_t> version_{0};  // joins wholly recorded in the walk
    // Last: its threads start once the rest is there, and end before it goes.
    std::unique_ptr<worker_pool> pool_;
};

}  // namespace dla
