#include "block_policy.h"

#include <algorithm>
#include <utility>

#include "margins.h"
#include "parallel_testing.h"

namespace dla {

block_policy::block_policy(int workers, int slots, size_t segments, size_t balls, size_t joins) {
    for (int k = 0; k < slots; ++k) chains_.push_back(std::make_unique<speculative_chain>(segments, balls, joins));
    for (lead_chain& l : leads_) l.chain = std::make_unique<speculative_chain>(segments, balls, joins);
    // Blocks ahead and the lead's own are that radius's first blocks: they must fit its slots.
    for (int k = 0; k < std::max(1, slots / 2); ++k)
        ahead_.push_back(std::make_unique<speculative_chain>(segments, balls, joins));
    for (int k = 0; k < workers; ++k) plans_.push_back(std::make_unique<worker_plan>());
}

bool block_policy::newEpoch(uint64_t base, uint64_t block_draws, uint64_t from, int32_t max_rad) {
    // No worker can take the lock now: it is held only for the analysis of the fields it guards.
    held_lock lock(mutex_);
    lead_chain* adopted = nullptr;
    for (lead_chain& l : leads_) {
        if (claimOf(l).claimed && l.from == from && l.base == base && l.max_rad == max_rad) adopted = &l;
        claimOf(l).claimed = false;
    }
    worker_plan* const walker_of_lead = adopted != nullptr ? claimOf(*adopted).owner : nullptr;
    const int64_t ahead =
        adopted != nullptr && ahead_lead_ == static_cast<int>(adopted - leads_.data()) ? ahead_taken_ : 0;
    for (lead_claim& c : claims_) c.owner = nullptr, c.readers = 0;
    ahead_walkers_ = 0;  // none of them walks on as a block ahead
    dropAhead();         // those taken were counted above
    base_ = base;
    block_draws_ = std::max<uint64_t>(2, block_draws & ~uint64_t{1});
    for (auto& chain : chains_) chain->block_.store(-1, std::memory_order_relaxed);
    for (auto& w : plans_) {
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

void block_policy::dropPassed(uint64_t offset, bool stopped) {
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

bool block_policy::liveBelowOldest() const {
    for (const auto& chain : chains_) {
        const int64_t block = chain->block();
        if (block >= 0 && block < oldest_block_) return true;
    }
    return false;
}

std::optional<block_policy::lead_key> block_policy::lead() const {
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

namespace {
constexpr int look_every = 16;  // segments
}

// The next block, when its slot is free: the one of the block as many blocks back has been
// dropped.
bool block_policy::take(worker_plan& w) {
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

block_policy::lead_chain* block_policy::freeLeadFor(uint64_t from, uint64_t base) {
    lead_chain* free = nullptr;
    for (lead_chain& l : leads_) {
        if (claimOf(l).claimed && l.from == from && l.base == base) return nullptr;  // another chain found it too
        // A lead no one walks any more whose join the committer has gone past is free again,
        // once no worker walks a block ahead on it either.
        const bool passed = claimOf(l).owner == nullptr && committer_at_.load(std::memory_order_relaxed) > l.from;
        if ((!claimOf(l).claimed || passed) && claimOf(l).readers == 0) free = &l;
    }
    return free;
}

void block_policy::claim(worker_plan& w, lead_chain& l, uint64_t from, uint64_t base, int32_t max_rad) {
    if (ahead_lead_ == static_cast<int>(&l - leads_.data())) dropAhead();
    claimOf(l).claimed = true;
    claimOf(l).owner = &w;
    l.from = from;
    l.base = base;
    l.max_rad = max_rad;
    l.block_draws = block_draws_;
    l.chain->reset(0, 0);
    if (ahead_lead_ < 0) ahead_open_.store(true, std::memory_order_relaxed);
    w.mode = worker_mode::lead;
    w.lead = static_cast<int>(&l - leads_.data());
}

void block_policy::blockWalked(worker_plan& w, bool ended) {
    speculative_chain& chain = blockChain(w);
    // A chain the committer has gone past is done at once: it would only hold its slot, and
    // slots are freed in the order of their blocks.
    bool done = ended || chain.frontier() < committer_at_.load(std::memory_order_relaxed);
    if (!done) done = looksAndMeets(w, chain, slotOf(w.block + 1), w.block + 1);
    if (!done) return;
    chain.retired_.store(true, std::memory_order_release);
    if (w.mode == worker_mode::block) w.mode = worker_mode::free;  // unless it now walks a lead
}

void block_policy::leadWalked(worker_plan& w, bool walks_on) {
    lead_chain& l = leads_[static_cast<size_t>(w.lead)];
    // Gone past by the committer, the join was not its: the lead is free for another.
    const bool passed = committer_at_.load(std::memory_order_relaxed) > l.from;
    if (walks_on && !passed) return;
    // Kept for the committer unless it was passed.
    l.chain->retired_.store(true, std::memory_order_release);
    held_lock lock(mutex_);
    claimOf(l).owner = nullptr;
    if (passed) {
        claimOf(l).claimed = false;
        if (ahead_lead_ == w.lead) dropAhead();
    }
    w.mode = worker_mode::free;
}

block_policy::lead_chain* block_policy::aheadLead(uint64_t committer) {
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

void block_policy::dropAhead() {
    ahead_lead_ = -1;
    ahead_taken_ = 0;
    ahead_generation_.fetch_add(1, std::memory_order_relaxed);
    ahead_open_.store(false, std::memory_order_relaxed);
}

bool block_policy::takeAhead(worker_plan& w, uint64_t next_start, uint64_t committer) {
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

void block_policy::leaveAhead(worker_plan& w) {
    held_lock lock(mutex_);
    leftAhead(w);
}

void block_policy::leftAhead(worker_plan& w) {
    --claims_[static_cast<size_t>(w.ahead_lead)].readers;
    --ahead_walkers_;
    w.mode = worker_mode::free;
    if (ahead_walkers_ == 0 && ahead_lead_ < 0) ahead_open_.store(true, std::memory_order_relaxed);
}

void block_policy::aheadWalked(worker_plan& w, bool ended) {
    speculative_chain& chain = aheadChain(w);
    bool done = ended;
    const size_t next = static_cast<size_t>(w.ahead) + 1;
    if (!done && next < ahead_.size()) done = looksAndMeets(w, chain, *ahead_[next], w.ahead + 2);
    if (!done) return;
    chain.retired_.store(true, std::memory_order_release);
    leaveAhead(w);
}

// The next block's chain is looked at only now and then: a look walks both lists, and a late
// one costs only some segments walked for nothing.
bool block_policy::looksAndMeets(worker_plan& w, speculative_chain& chain, const speculative_chain& next,
                                 int64_t next_block) {
    if (++w.since_look < look_every) return false;
    w.since_look = 0;
    return next.block() == next_block && chain.meets(next);
}

void block_policy::giveUp(worker_plan& w) {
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

}  // namespace dla
