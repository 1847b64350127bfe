// Which chain each worker walks, and when the committer drops it: the blocks of the stream
// ahead of the committer (where each starts, which one a worker takes next, how many are out at
// once), the lead chains walked on from joins that raise the radius and the blocks walked ahead
// on one of them, the epochs (all blocks begin again on a new radius, and a lead and its blocks
// ahead are handed over as its first blocks), and when a chain is given up. It holds the chains
// and what each worker walks, and decides; it walks nothing and starts no thread: a worker asks
// it, walks a segment of the chain it names (speculation.cpp), and tells it how the segment
// ended. Its tests call it on one thread.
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
//   free --take()--> block --claimLead(): a join that raises the radius, a lead free--> lead
//     |                |  <--met, passed, full, dropped-- (back to free)                 |
//     +--take()--> ahead --met, ended, the blocks ahead dropped--> free                  +--ended--> free
//   newEpoch(): a worker on a lead the committer takes walks on as block 0, one on a block
//   ahead that is taken as that block; every other worker is free.
//
// Who may call what, and when ("W": a worker, with its own plan only; "C": the committer;
// "stand": the workers stand, between the pool's stop() and start()):
//
//   call                                  by  when              lock
//   newEpoch(), blocksTaken(), lead()     C   stand             takes mutex_ (no worker holds it)
//   dropPassed(offset, true),             C   stand             none
//   blocksAhead(), workersGaveUp()
//   dropPassed(offset, false)             C   any time          none: acquires next_block_ and
//                                                               each chain's block_
//   committerAt(), oldestBlock(),         C   any time          none (committer_at_ is a hint)
//   liveBelowOldest()
//   chain(slot)                           C   any time          none: the chain's block_ and
//                                                               published_ (acquire) say what holds
//   plan(k)                               W   worker k, its own none
//                                         C   stand
//   take()                                W   free              none while nothing is to be
//                                                               had, then mutex_
//   base(), blockChain(), leftDropped(),  W   block             none
//   blockWalked()
//   claimLead()                           W   block, raised     mutex_, prepare() under it
//   leadOf(), leadWalked()                W   lead              mutex_ when the lead ends
//   aheadLeadOf(), aheadChain(),          W   ahead             mutex_ when it leaves
//   leftDroppedAhead(), aheadWalked()
//   giveUp()                              W   any mode          mutex_
//
// Who writes what:
//
//   field                          written by                        read by
//   next_block_                    a worker in take(), under mutex_; workers; the committer (acquire)
//                                  newEpoch()
//   chain block_                   its worker in take() (release);   everyone (acquire)
//                                  the committer to drop it
//   chain segments, published_     its worker (release)              the committer; the worker of
//                                                                    the block before, in meets()
//   chain retired_                 its worker (release)              the committer
//   committer_at_                  the committer                     workers (a hint)
//   base_, block_draws_,           newEpoch(), while they stand      workers
//   first_block_
//   oldest_block_                  the committer                     the committer
//   a lead's from, base, max_rad,  its claimer, under mutex_         under mutex_, or by its worker
//   block_draws                                                      and readers, which hold it
//   claims_, ahead_lead_,          under mutex_ (the committer too,  under mutex_, or as a hint
//   ahead_taken_, ahead_walkers_,  in newEpoch())                    (ahead_open_, the generation)
//   ahead_open_, blocks_taken_
//   blocks_ahead_                  newEpoch()                        the committer while they stand
//   a worker's plan                its worker; newEpoch()            its worker; the committer
//                                                                    while they stand
//
// clang's -Wthread-safety holds the fields marked DLA_GUARDED_BY to their mutex.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cache_line.h"
#include "speculative_chain.h"
#include "thread_annotations.h"

namespace dla {

// What a worker walks (see the drawing at the top).
enum class worker_mode : uint8_t { free, block, lead, ahead };

// What one worker walks; each field holds in its mode alone.
struct worker_plan {
    worker_mode mode = worker_mode::free;
    int slot = -1;  // block: the chain it walks, of block block
    int64_t block = -1;
    int lead = -1;        // lead: the lead chain it walks
    int ahead = -1;       // ahead: the chain ahead it walks (of block ahead + 1 on a raised radius),
    int ahead_lead = -1;  // on the radius of this lead, while the blocks ahead are of this generation
    uint64_t ahead_generation = 0;
    int since_look = 0;    // segments since the worker looked at the next block
    bool gave_up = false;  // it found no memory, and walks no more
};

class block_policy {
public:
    // A chain for the radius that a join, which a worker's chain found and the committer has yet
    // to reach, raises it to: from the release after that join on, on the cluster without it.
    // When the committer commits that join, the chain is the new radius's first block, and true
    // from its first segment on, so the committer need not walk alone until a block's chain meets
    // its own. A few at a time, as chains that have not met the committer's find joins of their
    // own: the first worker to find a join claims a free lead for it, and a lead is free again
    // once the committer has gone past its join without a change of radius.
    struct lead_chain {
        std::unique_ptr<speculative_chain> chain;
        uint64_t from = 0;         // where the join's segment ends, in draws after base_
        uint64_t base = 0;         // the random state there
        int32_t max_rad = 0;       // the radius after the join
        uint64_t block_draws = 2;  // of the blocks walked ahead on it
    };
    static constexpr size_t lead_count = 3;

    // Plans for workers workers and chains for slots blocks at a time, each with room for
    // segments segments, balls footprint balls and joins joins at first.
    block_policy(int workers, int slots, size_t segments, size_t balls, size_t joins);
    block_policy(const block_policy&) = delete;
    block_policy& operator=(const block_policy&) = delete;

    int workers() const { return static_cast<int>(plans_.size()); }
    int slots() const { return static_cast<int>(chains_.size()); }
    speculative_chain& chain(int slot) { return *chains_[static_cast<size_t>(slot)]; }
    worker_plan& plan(int k) { return *plans_[static_cast<size_t>(k)]; }

    // --- The committer's.

    // Every chain is dropped, and blocks begin again from base, one every block_draws draws
    // (even: releases start at even offsets), for radius max_rad. When the committer got to base
    // by a join that raised the radius, from is where it was (the offset where that join's
    // segment ended): a lead chain claimed for that join becomes the first block, the blocks
    // ahead on it the next ones, with their workers, and this returns true.
    bool newEpoch(uint64_t base, uint64_t block_draws, uint64_t from, int32_t max_rad) DLA_EXCLUDES(mutex_);
    // The chains of the oldest blocks that the committer, now at offset, has gone past are
    // dropped, in the order of their blocks, so that no worker still compares with a dropped
    // one; while the workers walk (stopped false), only those whose workers have left them.
    void dropPassed(uint64_t offset, bool stopped);
    // Whether a chain that is not dropped holds a block below the oldest one the committer
    // keeps: its slot would be lost until the next radius.
    bool liveBelowOldest() const;
    int64_t oldestBlock() const { return oldest_block_; }
    // Where the committer is, as a hint for the workers: a chain it has gone past stops.
    void committerAt(uint64_t offset) { committer_at_.store(offset, std::memory_order_relaxed); }
    // The blocks taken since the start, and of those the ones walked ahead on a raised radius
    // before the join that raised it was committed.
    int64_t blocksTaken() const DLA_EXCLUDES(mutex_) {
        held_lock lock(mutex_);
        return blocks_taken_;
    }
    int64_t blocksAhead() const { return blocks_ahead_; }
    int workersGaveUp() const {
        int n = 0;
        for (const auto& w : plans_) n += w->gave_up ? 1 : 0;
        return n;
    }
    // The join a lead chain has been claimed for, if any, the one with blocks ahead first: where
    // its segment ends, the state there and the radius it raises to; and the blocks after its
    // first that are walked ahead on it, and their length.
    struct lead_key {
        uint64_t from, base;
        int32_t max_rad;
        int64_t ahead;
        uint64_t block_draws;
    };
    std::optional<lead_key> lead() const DLA_EXCLUDES(mutex_);

    // --- A worker's, each with its own plan w.

    // The random state at the blocks' offset 0 (a lead's chains have their own, in lead_chain).
    uint64_t base() const { return base_; }
    // A free worker takes the next block, or the next block ahead on a lead, when its slot is
    // free: false when every slot is in use (the committer frees them as it goes past them).
    bool take(worker_plan& w) DLA_EXCLUDES(mutex_);
    // A chain the committer dropped while the workers stood is no longer its worker's: the worker
    // is free again, and this returns true.
    bool leftDropped(worker_plan& w) {
        if (chains_[static_cast<size_t>(w.slot)]->block_.load(std::memory_order_relaxed) == w.block) return false;
        w.mode = worker_mode::free;
        return true;
    }
    speculative_chain& blockChain(const worker_plan& w) { return *chains_[static_cast<size_t>(w.slot)]; }
    // Its block's chain published a segment that ends in a join raising the radius to max_rad:
    // the worker claims a free lead for that join, from where the segment ends (from, with the
    // random state base there), unless one has it already. prepare(lead, max_rad) sets up the
    // lead's walk, under the lock, before any other worker can walk on it. Whether it claimed.
    template <class Prepare>
    bool claimLead(worker_plan& w, uint64_t from, uint64_t base, int32_t max_rad, Prepare&& prepare)
        DLA_EXCLUDES(mutex_) {
        held_lock lock(mutex_);
        lead_chain* const l = freeLeadFor(from, base);
        if (l == nullptr) return false;
        claim(w, *l, from, base, max_rad);
        prepare(w.lead, l->max_rad);
        return true;
    }
    // After a segment of its block: ended when the chain ended by itself (full, or a join that
    // changes the radius). The chain is given up then, when the committer has gone past it, or
    // when it meets the next block's chain (looked at every few segments); its worker is free
    // unless it now walks a lead.
    void blockWalked(worker_plan& w, bool ended);
    const lead_chain& leadOf(const worker_plan& w) const { return leads_[static_cast<size_t>(w.lead)]; }
    // After a segment of its lead: walks_on unless the chain ended. A lead the committer has gone
    // past was not its join: it is free for another, and the blocks ahead on it are dropped.
    void leadWalked(worker_plan& w, bool walks_on) DLA_EXCLUDES(mutex_);
    // The blocks ahead were dropped since the worker took its block ahead: it leaves it, is
    // free again, and this returns true.
    bool leftDroppedAhead(worker_plan& w) DLA_EXCLUDES(mutex_) {
        if (ahead_generation_.load(std::memory_order_relaxed) == w.ahead_generation) return false;
        leaveAhead(w);
        return true;
    }
    const lead_chain& aheadLeadOf(const worker_plan& w) const { return leads_[static_cast<size_t>(w.ahead_lead)]; }
    speculative_chain& aheadChain(const worker_plan& w) { return *ahead_[static_cast<size_t>(w.ahead)]; }
    // After a segment of its block ahead: ended as in blockWalked() (a join that raises the
    // radius again ends it, as it does a block of this radius).
    void aheadWalked(worker_plan& w, bool ended) DLA_EXCLUDES(mutex_);
    // A worker that found no memory walks no more: it leaves its chains as if they had ended
    // there, and the committer walks on without it.
    void giveUp(worker_plan& w) DLA_EXCLUDES(mutex_);

private:
    // Who has a lead chain, apart from the chain itself so that the mutex can guard it.
    struct lead_claim {
        bool claimed = false;
        worker_plan* owner = nullptr;  // the worker that walks it
        int readers = 0;               // workers that walk blocks ahead on it: its rules stay as they are
    };
    lead_claim& claimOf(const lead_chain& l) DLA_REQUIRES(mutex_) {
        return claims_[static_cast<size_t>(&l - leads_.data())];
    }
    const lead_claim& claimOf(const lead_chain& l) const DLA_REQUIRES(mutex_) {
        return claims_[static_cast<size_t>(&l - leads_.data())];
    }
    // A lead to claim for the join whose segment ends at from, with state base: nullptr when one
    // has it already or none is free.
    lead_chain* freeLeadFor(uint64_t from, uint64_t base) DLA_REQUIRES(mutex_);
    void claim(worker_plan& w, lead_chain& l, uint64_t from, uint64_t base, int32_t max_rad) DLA_REQUIRES(mutex_);

    // Blocks ahead. Once the blocks of this radius reach past the join of a lead, any more of
    // them would be dropped at that join, if it is the committer's: instead, workers take the
    // next blocks of the radius that join raises to, after the lead's own (which is the first),
    // on the lead's rules. When the committer commits that join they become that radius's blocks
    // 1, 2 and on. One lead at a time has them, the nearest when none has; they are dropped when
    // its lead is freed or another join is committed, and its workers leave them at their next
    // segment.
    // The blocks ahead are those of the lead for which this returns, now that the committer is
    // at offset committer; nullptr when none may be.
    lead_chain* aheadLead(uint64_t committer) DLA_REQUIRES(mutex_);
    void dropAhead() DLA_REQUIRES(mutex_);
    // Takes the next block ahead when the block of this radius that would be next starts at
    // next_start, past the lead's join.
    bool takeAhead(worker_plan& w, uint64_t next_start, uint64_t committer) DLA_REQUIRES(mutex_);
    void leaveAhead(worker_plan& w) DLA_EXCLUDES(mutex_);
    void leftAhead(worker_plan& w) DLA_REQUIRES(mutex_);

    // Whether chain, walked by w, meets next, the chain that should be of block next_block: looked
    // at after every few of its segments.
    bool looksAndMeets(worker_plan& w, speculative_chain& chain, const speculative_chain& next, int64_t next_block);
    speculative_chain& slotOf(int64_t block) { return *chains_[static_cast<size_t>(block % slots())]; }
    // The first block starts a quarter of a block on, unless it is a lead chain: the committer
    // walks alone until its chain meets the first block's, and a chain meets another about one
    // join's draws after that one's start.
    uint64_t blockStart(int64_t block) const { return first_block_ + static_cast<uint64_t>(block) * block_draws_; }

    std::vector<std::unique_ptr<speculative_chain>> chains_;
    std::vector<std::unique_ptr<worker_plan>> plans_;
    // On a line of its own: the committer writes it after each of its walks.
    alignas(cache_line) std::atomic<uint64_t> committer_at_{0};
    // Written only while no worker walks.
    uint64_t base_ = 0, block_draws_ = 2, first_block_ = 0;
    std::array<lead_chain, lead_count> leads_;
    std::array<lead_claim, lead_count> claims_ DLA_GUARDED_BY(mutex_);  // of each of leads_
    std::vector<std::unique_ptr<speculative_chain>> ahead_;               // index i holds block i + 1
    int ahead_lead_ DLA_GUARDED_BY(mutex_) = -1;
    int64_t ahead_taken_ DLA_GUARDED_BY(mutex_) = 0;
    int ahead_walkers_ DLA_GUARDED_BY(mutex_) = 0;  // workers on blocks ahead, of this lead or an earlier one
    int64_t blocks_ahead_ = 0;                      // written only while they stand
    // Moves on when the blocks ahead are dropped: their workers leave them.
    alignas(cache_line) std::atomic<uint64_t> ahead_generation_{0};
    std::atomic<bool> ahead_open_{false};  // a hint: a block ahead may be taken
    int64_t oldest_block_ = 0;             // the oldest block whose chain is not dropped, the committer's own
    int64_t blocks_taken_ DLA_GUARDED_BY(mutex_) = 0;
    mutable guarded_mutex mutex_;
    std::atomic<int64_t> next_block_{0};  // the next block to take, written under mutex_
};

}  // namespace dla
