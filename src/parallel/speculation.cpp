#include "speculation.h"

#include <algorithm>
#include <new>
#include <utility>

#include "margins.h"
#include "parallel_testing.h"

namespace dla {

speculation::speculation(const indexed_walk& walker, int workers, int slots, size_t segments, size_t balls,
                         size_t joins)
    : walker_(walker) {
    for (int k = 0; k < slots; ++k) chains_.push_back(std::make_unique<speculative_chain>(segments, balls, joins));
    for (lead_chain& l : leads_) {
        l.chain = std::make_unique<speculative_chain>(segments, balls, joins);
        l.doomed = walker.newDoomedTable();
    }
    // Blocks ahead and the lead's own are that radius's first blocks: they must fit its slots.
    for (int k = 0; k < std::max(1, slots / 2); ++k)
        ahead_.push_back(std::make_unique<speculative_chain>(segments, balls, joins));
    for (int k = 0; k < workers; ++k) states_.push_back(std::make_unique<worker_state>());
    pool_ = std::make_unique<worker_pool>(workers, [this](size_t k) { round(k); });
}

speculation::~speculation() {
    // Stopped first: reset() clears the pointer before the pool ends, and a round reads it.
    pool_->stop();
    pool_.reset();
}

bool speculation::newEpoch(uint64_t base, uint64_t block_draws, uint64_t from, int32_t max_rad) {
    DLA_CHECK(workersStand(), "a new epoch begins only while the workers stand");
    // No worker can take the lock now: it holds it only for the analysis of the fields it guards.
    held_lock lock(mutex_);
    lead_chain* adopted = nullptr;
    for (lead_chain& l : leads_) {
        if (claimOf(l).claimed && l.from == from && l.base == base && l.max_rad == max_rad) adopted = &l;
        claimOf(l).claimed = false;
    }
    worker_state* const walker_of_lead = adopted != nullptr ? claimOf(*adopted).owner : nullptr;
    const int64_t ahead =
        adopted != nullptr && ahead_lead_ == static_cast<int>(adopted - leads_.data()) ? ahead_taken_ : 0;
    for (lead_claim& c : claims_) c.owner = nullptr, c.readers = 0;
    ahead_walkers_ = 0;  // none of them walks on as a block ahead
    dropAhead();  // those taken were counted above
    base_ = base;
    block_draws_ = std::max<uint64_t>(2, block_draws & ~uint64_t{1});
    for (auto& chain : chains_) chain->block_.store(-1, std::memory_order_relaxed);
    for (auto& w : states_) {
        // A worker on a block ahead that is taken goes on with it, as that block.
        const bool goes_on = w->mode == worker_mode::ahead && w->ahead < ahead;
        w->mode = goes_on ? worker_mode::block : worker_mode::free;
        w->slot = goes_on ? w->ahead + 1 : -1;
        w->block = w->slot;
    }
    oldest_block_ = 0;
    committer_at_.store(0, std::memory_order_relaxed);
    if (adopted == nullptr) {
        first_block_ = block_draws_ / 4 & ~uint64_t{1};
        next_block_.store(0, std::memory_order_relaxed);
        return false;
    }
    // The lead chain starts at this radius's first release: it is block 0, and its worker goes
    // on; so are the blocks ahead on it, with theirs.
    block_draws_ = adopted->block_draws;
    std::swap(chains_[0], adopted->chain);
    chains_[0]->block_.store(0, std::memory_order_relaxed);
    for (int64_t b = 1; b <= ahead; ++b) std::swap(chains_[static_cast<size_t>(b)], ahead_[static_cast<size_t>(b - 1)]);
    first_block_ = 0;
    next_block_.store(1 + ahead, std::memory_order_relaxed);
    blocks_taken_ += 1 + ahead;
    blocks_ahead_ += ahead;
    if (walker_of_lead != nullptr) {
        walker_of_lead->mode = worker_mode::block;
        walker_of_lead->slot = 0;
        walker_of_lead->block = 0;
    }
    return true;
}

bool speculation::workersStand() const { return pool_->stand(); }

void speculation::dropPassed(uint64_t offset, bool stopped) {
    DLA_CHECK(!stopped || workersStand(), "chains are dropped as if the workers stood only while they do");
    // Only the committer drops, and a worker takes only a slot it sees dropped (with acquire),
    // after everything the committer read of the chain there.
    for (const int64_t taken = next_block_.load(std::memory_order_acquire); oldest_block_ < taken; ++oldest_block_) {
        speculative_chain& chain = slotOf(oldest_block_);
        if (chain.block_.load(std::memory_order_acquire) != oldest_block_) continue;  // never taken
        const uint64_t frontier = chain.frontier();
        // A chain that still walks on at the committer's offset may yet be taken; one whose
        // worker has not yet seen that it was passed is dropped only while the workers stand.
        const bool retired = chain.retired();
        if (frontier > offset || (frontier == offset && !retired) || (!stopped && !retired)) break;
        chain.block_.store(-1, std::memory_order_release);
    }
#ifdef DLA_CHECKS
    DLA_CHECK(!liveBelowOldest(), "no chain that is not dropped lies below the oldest block");
#endif
}

bool speculation::liveBelowOldest() const {
    for (const auto& chain : chains_) {
        const int64_t block = chain->block();
        if (block >= 0 && block < oldest_block_) return true;
    }
    return false;
}

namespace {
constexpr int look_every = 16;  // segments
}

void speculation::start(int32_t version, int32_t max_rad, size_t round_limit) {
    version_.store(version, std::memory_order_relaxed);  // published by the round below
    max_rad_ = max_rad;
    round_limit_ = round_limit;
    pool_->start();
}

void speculation::stop() { pool_->stop(); }

void speculation::waitForRound() { pool_->waitForRound(); }

// The next block, when its slot is free: the one of the block as many blocks back has been
// dropped.
bool speculation::take(worker_state& w) {
    const uint64_t committer = committer_at_.load(std::memory_order_relaxed);
    const int64_t next = next_block_.load(std::memory_order_relaxed);
    // Idle workers look often: without the lock while nothing is to be had.
    if (slotOf(next).block_.load(std::memory_order_relaxed) != -1 && blockStart(next) > committer &&
        !ahead_open_.load(std::memory_order_relaxed))
        return false;
    held_lock lock(mutex_);
    int64_t block = next_block_.load(std::memory_order_relaxed);
    // Blocks that start where the committer has been are not taken at all: their chains could
    // never get ahead of it.
    while (blockStart(block) <= committer) ++block;
    next_block_.store(block, std::memory_order_release);
    if (takeAhead(w, blockStart(block), committer)) return true;
    speculative_chain& chain = slotOf(block);
    if (chain.block_.load(std::memory_order_acquire) != -1) return false;
    w.mode = worker_mode::block;
    w.block = block;
    w.slot = static_cast<int>(w.block % slots());
    ++blocks_taken_;
    // The chain's block first: dropPassed() takes a slot below next_block_ whose chain holds
    // another block for one never taken, and would move past this one while it is walked.
    chain.reset(w.block, blockStart(w.block));
    if (const auto hook = parallelTesting().while_taking) hook();
    next_block_.store(block + 1, std::memory_order_release);
    return true;
}

void speculation::claimLead(worker_state& w, const speculative_chain& found) {
    const uint64_t from = found.frontier();
    const uint64_t base = found.segment(found.published() - 1).state;
    held_lock lock(mutex_);
    lead_chain* free = nullptr;
    for (lead_chain& l : leads_) {
        if (claimOf(l).claimed && l.from == from && l.base == base) return;  // another chain found it too
        // A lead no one walks any more whose join the committer has gone past is free again,
        // once no worker walks a block ahead on it either.
        const bool passed = claimOf(l).owner == nullptr && committer_at_.load(std::memory_order_relaxed) > l.from;
        if ((!claimOf(l).claimed || passed) && claimOf(l).readers == 0) free = &l;
    }
    if (free == nullptr) return;
    lead_chain& l = *free;
    if (ahead_lead_ == static_cast<int>(free - leads_.data())) dropAhead();
    claimOf(l).claimed = true;
    claimOf(l).owner = &w;
    l.from = from;
    l.base = base;
    l.max_rad = found.raisedTo();
    l.block_draws = block_draws_;
    l.limits = walker_.limitsFor(l.max_rad);
    walker_.refreshDoomed(*l.doomed, l.limits);
    l.rules = walk_rules{&l.limits, l.doomed.get()};
    l.chain->reset(0, 0);
    if (ahead_lead_ < 0) ahead_open_.store(true, std::memory_order_relaxed);
    w.mode = worker_mode::lead;
    w.lead = static_cast<int>(&l - leads_.data());
}

bool speculation::walkLead(worker_state& w) {
    lead_chain& l = leads_[static_cast<size_t>(w.lead)];
    speculative_chain& chain = *l.chain;
    const speculative_chain::step_result r =
        chain.step(walker_, w.scratch, l.base, version_.load(std::memory_order_acquire), l.max_rad, pool_->stopFlag(), &l.rules);
    if (r == speculative_chain::step_result::stopped) return false;
    // Gone past by the committer, the join was not its: the lead is free for another.
    const bool passed = committer_at_.load(std::memory_order_relaxed) > l.from;
    const bool walks_on =
        r == speculative_chain::step_result::published || r == speculative_chain::step_result::paused;
    if (!walks_on || passed) {
        // Kept for the committer unless it was passed.
        chain.retired_.store(true, std::memory_order_release);
        held_lock lock(mutex_);
        claimOf(l).owner = nullptr;
        if (passed) {
            claimOf(l).claimed = false;
            if (ahead_lead_ == w.lead) dropAhead();
        }
        w.mode = worker_mode::free;
    }
    return true;
}

speculation::lead_chain* speculation::aheadLead(uint64_t committer) {
    if (ahead_lead_ >= 0) {
        lead_chain& l = leads_[static_cast<size_t>(ahead_lead_)];
        if (claimOf(l).claimed && l.from > committer) return &l;
        dropAhead();  // the committer went past its join: it was not the committer's
    }
    // A chain ahead is taken again only once no worker of an earlier lead's can read it.
    lead_chain* nearest = nullptr;
    if (ahead_walkers_ == 0)
        for (lead_chain& l : leads_)
            if (claimOf(l).claimed && l.from > committer && (nearest == nullptr || l.from < nearest->from)) nearest = &l;
    if (nearest == nullptr) {
        ahead_open_.store(false, std::memory_order_relaxed);  // until a lead is claimed or those workers leave
        return nullptr;
    }
    ahead_lead_ = static_cast<int>(nearest - leads_.data());
    for (auto& chain : ahead_) chain->block_.store(-1, std::memory_order_relaxed);
    ahead_open_.store(true, std::memory_order_relaxed);
    return nearest;
}

void speculation::dropAhead() {
    ahead_lead_ = -1;
    ahead_taken_ = 0;
    ahead_generation_.fetch_add(1, std::memory_order_relaxed);
    ahead_open_.store(false, std::memory_order_relaxed);
}

bool speculation::takeAhead(worker_state& w, uint64_t next_start, uint64_t committer) {
    lead_chain* const l = aheadLead(committer);
    if (l == nullptr || next_start <= l->from || ahead_taken_ == static_cast<int64_t>(ahead_.size())) return false;
    speculative_chain& chain = *ahead_[static_cast<size_t>(ahead_taken_)];
    ++ahead_taken_;
    chain.reset(ahead_taken_, static_cast<uint64_t>(ahead_taken_) * l->block_draws);
    if (ahead_taken_ == static_cast<int64_t>(ahead_.size())) ahead_open_.store(false, std::memory_order_relaxed);
    w.mode = worker_mode::ahead;
    w.ahead = static_cast<int>(ahead_taken_ - 1);
    w.ahead_lead = ahead_lead_;
    w.ahead_generation = ahead_generation_.load(std::memory_order_relaxed);
    ++claimOf(*l).readers;
    ++ahead_walkers_;
    return true;
}

void speculation::leaveAhead(worker_state& w) {
    held_lock lock(mutex_);
    leftAhead(w);
}

void speculation::leftAhead(worker_state& w) {
    --claims_[static_cast<size_t>(w.ahead_lead)].readers;
    --ahead_walkers_;
    w.mode = worker_mode::free;
    if (ahead_walkers_ == 0 && ahead_lead_ < 0) ahead_open_.store(true, std::memory_order_relaxed);
}

// The next block's chain is looked at only now and then: a look walks both lists, and a late
// one costs only some segments walked for nothing.
bool speculation::looksAndMeets(worker_state& w, speculative_chain& chain, const speculative_chain& next,
                                int64_t next_block) {
    if (++w.since_look < look_every) return false;
    w.since_look = 0;
    return next.block() == next_block && chain.meets(next);
}

bool speculation::walkAhead(worker_state& w) {
    // Dropped: the chain is no longer walked for anyone.
    if (ahead_generation_.load(std::memory_order_relaxed) != w.ahead_generation) {
        leaveAhead(w);
        return true;
    }
    const lead_chain& l = leads_[static_cast<size_t>(w.ahead_lead)];
    speculative_chain& chain = *ahead_[static_cast<size_t>(w.ahead)];
    const speculative_chain::step_result r =
        chain.step(walker_, w.scratch, l.base, version_.load(std::memory_order_acquire), l.max_rad, pool_->stopFlag(), &l.rules);
    if (r == speculative_chain::step_result::stopped) return false;
    // A join that raises the radius again ends it, as it does a block of this radius.
    bool done = r == speculative_chain::step_result::ended || r == speculative_chain::step_result::raised;
    const size_t next = static_cast<size_t>(w.ahead) + 1;
    if (!done && next < ahead_.size()) done = looksAndMeets(w, chain, *ahead_[next], w.ahead + 2);
    if (done) {
        chain.retired_.store(true, std::memory_order_release);
        leaveAhead(w);
    }
    return true;
}

void speculation::walkRound(worker_state& w) {
    for (size_t walked = 0; round_limit_ == 0 || walked < round_limit_; ++walked) {
        if (pool_->stopping()) return;
        if (w.mode == worker_mode::lead) {
            if (!walkLead(w)) return;
            continue;
        }
        if (w.mode == worker_mode::ahead) {
            if (!walkAhead(w)) return;
            continue;
        }
        // A chain the committer dropped while the workers stood is no longer this worker's.
        if (w.mode == worker_mode::block &&
            chains_[static_cast<size_t>(w.slot)]->block_.load(std::memory_order_relaxed) != w.block)
            w.mode = worker_mode::free;
        if (w.mode == worker_mode::free && !take(w)) {
            // Every slot is in use: the committer drops the ones it goes past as it goes, so a
            // free walk waits for one (in rounds of limited length, for the next round).
            if (round_limit_ > 0) return;
            for (int i = 0; i < 32; ++i) relax();
            continue;
        }  // every slot is in use: wait for the committer to drop some
        if (w.mode == worker_mode::ahead) continue;  // it took a block ahead
        speculative_chain& chain = *chains_[static_cast<size_t>(w.slot)];
        const speculative_chain::step_result r =
            chain.step(walker_, w.scratch, base_, version_.load(std::memory_order_acquire), max_rad_, pool_->stopFlag());
        if (r == speculative_chain::step_result::stopped) return;
        if (r == speculative_chain::step_result::raised) claimLead(w, chain);
        // A chain the committer has gone past is done at once: it would only hold its slot, and
        // slots are freed in the order of their blocks.
        bool done = r == speculative_chain::step_result::ended || r == speculative_chain::step_result::raised ||
                    chain.frontier() < committer_at_.load(std::memory_order_relaxed);
        if (!done) done = looksAndMeets(w, chain, slotOf(w.block + 1), w.block + 1);
        if (done) {
            chain.retired_.store(true, std::memory_order_release);
            if (w.mode == worker_mode::block) w.mode = worker_mode::free;  // unless it now walks a lead
        }
    }
}

void speculation::giveUp(worker_state& w) {
    held_lock lock(mutex_);
    w.gave_up = true;
    // Each chain it walked is left as if it had ended there: what it published stands.
    switch (w.mode) {
    case worker_mode::free:
        break;
    case worker_mode::block:
        if (chains_[static_cast<size_t>(w.slot)]->block_.load(std::memory_order_relaxed) == w.block)
            chains_[static_cast<size_t>(w.slot)]->retired_.store(true, std::memory_order_release);
        break;
    case worker_mode::lead: {
        lead_chain& l = leads_[static_cast<size_t>(w.lead)];
        l.chain->retired_.store(true, std::memory_order_release);
        claimOf(l).owner = nullptr;
        break;
    }
    case worker_mode::ahead:
        if (ahead_generation_.load(std::memory_order_relaxed) == w.ahead_generation)
            ahead_[static_cast<size_t>(w.ahead)]->retired_.store(true, std::memory_order_release);
        leftAhead(w);
        break;
    }
    w.mode = worker_mode::free;
}

void speculation::round(size_t k) {
    worker_state& w = *states_[k];
    if (w.gave_up) return;
    try {
        walkRound(w);
    } catch (const std::bad_alloc&) {
        giveUp(w);
    }
}

}  // namespace dla
