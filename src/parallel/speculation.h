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
// A chain's life (slot chains; the lead and ahead chains follow the same steps, under mutex_):
//
//   free (block_ == -1)
//     | take(): the worker resets it, stores block_ (release), and only then publishes
//     v         next_block_ = block + 1, so the committer never sees the block as never taken
//   walking: segments published one by one (published_, release)
//     | it met the next block's chain, the committer went past it, it is full, it passed a
//     v join that changes the radius, or its worker found no memory
//   retired (retired_, release): what it published stands, nothing more comes
//     | dropPassed(): the committer, in the order of the blocks, once it has gone past the
//     v chain (a chain still walking only while the workers stand); newEpoch(): all at once
//   free again
//
// A worker's modes (worker_mode):
//
//   free --take()--> block --a join that raises the radius, a lead free--> lead
//     |                |  <--met, passed, full, dropped-- (back to free)       |
//     +--takeAhead()--> ahead --met, ended, the blocks ahead dropped--> free   +--ended--> free
//   newEpoch(): a worker on a lead the committer takes walks on as block 0, one on a block
//   ahead that is taken as that block; every other worker is free.
//
// The worker threads and their rounds (start, stop, the tickets) are a worker_pool's
// (worker_pool.h), and a chain's segments and how they are walked are speculative_chain.h's;
// this file is which chain each worker walks and when the committer drops it.
//
// Who writes what, and when ("stand": between stop() and start(), checked by workersStand()):
//
//   field                          written by                        read by
//   next_block_                    a worker in take(), under mutex_  workers; the committer (acquire)
//   chain block_                   its worker in take() (release);   everyone (acquire)
//                                  the committer to drop it
//   chain segments, published_     its worker (release)              the committer; the worker of
//                                                                    the block before, in meets()
//   chain retired_                 its worker (release)              the committer
//   committer_at_, version_        the committer                     workers (a hint; acquire)
//   the pool's round and stop      the committer (worker_pool.h)     workers
//   base_, block_draws_,           the committer while they stand    workers
//   first_block_, max_rad_
//   oldest_block_                  the committer                     the committer
//   leads, ahead_lead_,            under mutex_ (the committer too,  under mutex_, or as a hint
//   ahead_taken_, ahead_walkers_,  in newEpoch())                    (ahead_open_, the generation)
//   ahead_open_
//   blocks_taken_, blocks_ahead_   take() under mutex_; newEpoch()   the committer while they stand
//
// clang's -Wthread-safety holds the fields marked DLA_GUARDED_BY to their mutex.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "indexed_walk.h"
#include "margins.h"
#include "speculative_chain.h"
#include "thread_annotations.h"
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

    int workers() const { return static_cast<int>(states_.size()); }
    int slots() const { return static_cast<int>(chains_.size()); }
    speculative_chain& chain(int slot) { return *chains_[static_cast<size_t>(slot)]; }

    // Only while stopped: every chain is dropped, and blocks begin again from base, one every
    // block_draws draws (even: releases start at even offsets), for radius max_rad. When the
    // committer got to base by a join that raised the radius, from is where it was (the offset
    // where that join's segment ended): a chain walked ahead from there for this radius becomes
    // the first block, and this returns true.
    bool newEpoch(uint64_t base, uint64_t block_draws, uint64_t from, int32_t max_rad);
    // The chains of the oldest blocks that the committer, now at offset, has gone past are
    // dropped, in the order of their blocks, so that no worker still compares with a dropped
    // one; while the workers walk (stopped false), only those whose workers have left them.
    void dropPassed(uint64_t offset, bool stopped);
    // Whether a chain that is not dropped holds a block below the oldest one the committer
    // keeps: its slot would be lost until the next radius. Read by the committer.
    bool liveBelowOldest() const;
    int64_t oldestBlock() const { return oldest_block_; }
    // Only while stopped: the blocks taken since the start, and of those the ones walked ahead
    // on a raised radius before the join that raised it was committed.
    int64_t blocksTaken() const {
        DLA_CHECK(workersStand(), "the blocks taken are counted only while the workers stand");
        return blocks_taken_;
    }
    int64_t blocksAhead() const {
        DLA_CHECK(workersStand(), "the blocks ahead are counted only while the workers stand");
        return blocks_ahead_;
    }
    // Only while stopped: the workers that found no memory and walk no more.
    int workersGaveUp() const {
        DLA_CHECK(workersStand(), "the workers are counted only while they stand");
        int n = 0;
        for (const auto& w : states_) n += w->gave_up ? 1 : 0;
        return n;
    }
    // Only while stopped: the join a lead chain has been claimed for, if any, the one with blocks
    // ahead first: where its segment ends, the state there and the radius it raises to; and the
    // blocks after its first that are walked ahead on it, and their length.
    struct lead_key {
        uint64_t from, base;
        int32_t max_rad;
        int64_t ahead;
        uint64_t block_draws;
    };
    std::optional<lead_key> lead() const {
        DLA_CHECK(workersStand(), "the lead is read only while the workers stand");
        held_lock lock(mutex_);
        const int ahead_lead = ahead_lead_;
        const int64_t ahead_taken = ahead_taken_;
        const auto key = [&](const lead_chain& l) {
            const bool walked_ahead = ahead_lead == static_cast<int>(&l - leads_.data());
            return lead_key{l.from, l.base, l.max_rad, walked_ahead ? ahead_taken : 0, l.block_draws};
        };
        if (ahead_lead_ >= 0) return key(leads_[static_cast<size_t>(ahead_lead_)]);
        for (const lead_chain& l : leads_)
            if (claimOf(l).claimed) return key(l);
        return std::nullopt;
    }
    // Where the committer is, as a hint for the workers: a chain it has gone past stops.
    void committerAt(uint64_t offset) { committer_at_.store(offset, std::memory_order_relaxed); }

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
    // What a worker walks (see the diagram at the top).
    enum class worker_mode : uint8_t { free, block, lead, ahead };
    struct worker_state {
        worker_mode mode = worker_mode::free;
        // Each holds in its mode alone.
        int slot = -1;       // block: the chain it walks, of block block
        int64_t block = -1;
        int lead = -1;       // lead: the lead chain it walks
        int ahead = -1;      // ahead: the chain ahead it walks (of block ahead + 1 on a raised radius),
        int ahead_lead = -1;  // on the radius of this lead, while the blocks ahead are of this generation
        uint64_t ahead_generation = 0;
        int since_look = 0;  // segments since the worker looked at the next block
        walk_scratch scratch;
        bool gave_up = false;  // it found no memory, and walks no more
    };

    // A chain for the radius that a join, which a worker's chain found and the committer has yet
    // to reach, raises it to: from the release after that join on, on the cluster without it.
    // When the committer commits that join, the chain is the new radius's first block, and true
    // from its first segment on, so the committer need not walk alone until a block's chain meets
    // its own. A few at a time, as chains that have not met the committer's find joins of their
    // own: the first worker to find a join claims a free lead for it, and a lead is free again
    // once the committer has gone past its join without a change of radius.
    struct lead_chain {
        std::unique_ptr<speculative_chain> chain;
        std::unique_ptr<doomed_releases> doomed;
        walk_limits limits;
        walk_rules rules{};
        uint64_t from = 0;    // where the join's segment ends, in draws after base_
        uint64_t base = 0;    // the random state there
        int32_t max_rad = 0;  // the radius after the join
        uint64_t block_draws = 2;  // of the blocks walked ahead on it
    };
    // Who has a lead chain, apart from the chain itself so that the mutex can guard it.
    struct lead_claim {
        bool claimed = false;
        worker_state* owner = nullptr;  // the worker that walks it
        int readers = 0;  // workers that walk blocks ahead on it: its rules stay as they are
    };
    static constexpr size_t lead_count = 3;
    lead_claim& claimOf(const lead_chain& l) DLA_REQUIRES(mutex_) { return claims_[static_cast<size_t>(&l - leads_.data())]; }
    const lead_claim& claimOf(const lead_chain& l) const DLA_REQUIRES(mutex_) {
        return claims_[static_cast<size_t>(&l - leads_.data())];
    }
    void claimLead(worker_state& w, const speculative_chain& found);
    // One segment of the lead chain; false when the walks were told to stop.
    bool walkLead(worker_state& w);

    // Blocks ahead. Once the blocks of this radius reach past the join of a lead, any more of
    // them would be dropped at that join, if it is the committer's: instead, workers take the
    // next blocks of the radius that join raises to, after the lead's own (which is the first),
    // on the lead's rules. When the committer commits that join they become that radius's blocks
    // 1, 2 and on. One lead at a time has them, the nearest when none has; they are dropped when
    // its lead is freed or another join is committed, and its workers leave them at their next
    // segment.
    // Under mutex_: the blocks ahead are those of the lead for which this returns, now that the
    // committer is at offset committer; nullptr when none may be.
    lead_chain* aheadLead(uint64_t committer) DLA_REQUIRES(mutex_);
    void dropAhead() DLA_REQUIRES(mutex_);
    // Takes the next block ahead when the block of this radius that would be next starts at
    // next_start, past the lead's join. Under mutex_.
    bool takeAhead(worker_state& w, uint64_t next_start, uint64_t committer) DLA_REQUIRES(mutex_);
    // One segment of the worker's block ahead; false when the walks were told to stop.
    bool walkAhead(worker_state& w);
    void leaveAhead(worker_state& w) DLA_EXCLUDES(mutex_);
    void leftAhead(worker_state& w) DLA_REQUIRES(mutex_);

    // Whether chain, walked by w, meets next, the chain that should be of block next_block: looked
    // at after every few of its segments.
    bool looksAndMeets(worker_state& w, speculative_chain& chain, const speculative_chain& next, int64_t next_block);
    // Worker k's round, on its thread.
    void round(size_t k);
    // A worker that found no memory walks no more: it leaves its chains as if they had ended
    // there, and the committer walks on without it. What a run writes never depends on workers.
    void giveUp(worker_state& w);
    void walkRound(worker_state& w);
    bool take(worker_state& w);
    speculative_chain& slotOf(int64_t block) { return *chains_[static_cast<size_t>(block % slots())]; }
    // The first block starts a quarter of a block on, unless it is a lead chain: the committer
    // walks alone until its chain meets the first block's, and a chain meets another about one
    // join's draws after that one's start.
    uint64_t blockStart(int64_t block) const {
        return first_block_ + static_cast<uint64_t>(block) * block_draws_;
    }

    const indexed_walk& walker_;
    std::vector<std::unique_ptr<speculative_chain>> chains_;
    std::vector<std::unique_ptr<worker_state>> states_;
    // On a line of its own: the committer writes it after each of its walks.
    alignas(cache_line) std::atomic<uint64_t> committer_at_{0};
    // Written only while no worker walks (version_ below apart).
    uint64_t base_ = 0, block_draws_ = 2, first_block_ = 0;
    std::array<lead_chain, lead_count> leads_;
    std::array<lead_claim, lead_count> claims_ DLA_GUARDED_BY(mutex_);  // of each of leads_
    std::vector<std::unique_ptr<speculative_chain>> ahead_;  // index i holds block i + 1
    int ahead_lead_ DLA_GUARDED_BY(mutex_) = -1;
    int64_t ahead_taken_ DLA_GUARDED_BY(mutex_) = 0;
    int ahead_walkers_ DLA_GUARDED_BY(mutex_) = 0;  // workers on blocks ahead, of this lead or an earlier one
    int64_t blocks_ahead_ = 0;   // written only while stopped
    // Moves on when the blocks ahead are dropped: their workers leave them.
    alignas(cache_line) std::atomic<uint64_t> ahead_generation_{0};
    std::atomic<bool> ahead_open_{false};  // a hint: a block ahead may be taken
    int32_t max_rad_ = 0;
    alignas(cache_line) std::atomic<int32_t> version_{0};  // joins wholly recorded in the walk
    size_t round_limit_ = 0;
    int64_t oldest_block_ = 0;  // the oldest block whose chain is not dropped, the committer's own
    int64_t blocks_taken_ = 0;
    mutable guarded_mutex mutex_;
    std::atomic<int64_t> next_block_{0};  // the next block to take, written under mutex_
    // Last: its threads start once the rest is there, and end before it goes.
    std::unique_ptr<worker_pool> pool_;
};

}  // namespace dla
