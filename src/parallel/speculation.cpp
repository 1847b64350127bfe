#include "speculation.h"

#include <new>

#include "margins.h"

namespace dla {

speculation::speculation(const indexed_walk& walker, int workers, int slots, size_t segments, size_t balls,
                         size_t joins)
    : walker_(walker), policy_(workers, slots, segments, balls, joins) {
    for (lead_walk& l : lead_walks_) l.doomed = walker.newDoomedTable();
    for (int k = 0; k < workers; ++k) scratch_.push_back(std::make_unique<walk_scratch>());
    pool_ = std::make_unique<worker_pool>(workers, [this](size_t k) { round(k); });
}

speculation::~speculation() {
    // Stopped first: reset() clears the pointer before the pool ends, and a round reads it.
    pool_->stop();
    pool_.reset();
}

bool speculation::workersStand() const { return pool_->stand(); }

void speculation::start(int32_t version, int32_t max_rad, size_t round_limit) {
    version_.store(version, std::memory_order_relaxed);  // published by the round below
    max_rad_ = max_rad;
    round_limit_ = round_limit;
    pool_->start();
}

void speculation::stop() { pool_->stop(); }

void speculation::waitForRound() { pool_->waitForRound(); }

void speculation::walkRound(size_t k) {
    const worker_plan& w = planOf(k);
    for (size_t walked = 0; round_limit_ == 0 || walked < round_limit_; ++walked) {
        if (pool_->stopping()) return;
        bool goes_on = false;
        switch (w.mode) {
        case worker_mode::free:
            goes_on = walkFree(k);
            break;
        case worker_mode::block:
            goes_on = walkBlock(k);
            break;
        case worker_mode::lead:
            goes_on = walkLead(k);
            break;
        case worker_mode::ahead:
            goes_on = walkAhead(k);
            break;
        }
        if (!goes_on) return;
    }
}

bool speculation::walkFree(size_t k) {
    worker_plan& w = planOf(k);
    if (!policy_.take(w)) {
        // Every slot is in use: the committer drops the ones it goes past as it goes, so a free
        // walk waits for one (in rounds of limited length, for the next round).
        if (round_limit_ > 0) return false;
        for (int i = 0; i < 32; ++i) relax();
        return true;
    }
    if (w.mode == worker_mode::ahead) return true;  // it took a block ahead: walked from the next turn
    return walkTakenBlock(k);
}

bool speculation::walkBlock(size_t k) {
    if (policy_.leftDropped(planOf(k))) return walkFree(k);
    return walkTakenBlock(k);
}

bool speculation::walkTakenBlock(size_t k) {
    worker_plan& w = planOf(k);
    speculative_chain& chain = policy_.blockChain(w);
    const speculative_chain::step_result r = chain.step(walker_, scratchOf(k), policy_.base(),
                                                        version_.load(std::memory_order_acquire), max_rad_,
                                                        pool_->stopFlag());
    if (r == speculative_chain::step_result::stopped) return false;
    if (r == speculative_chain::step_result::raised) {
        const uint64_t from = chain.frontier();
        const uint64_t base = chain.segment(chain.published() - 1).state;
        policy_.claimLead(w, from, base, chain.raisedTo(), [this](int lead, int32_t max_rad) {
            lead_walk& l = lead_walks_[static_cast<size_t>(lead)];
            l.limits = walker_.limitsFor(max_rad);
            walker_.refreshDoomed(*l.doomed, l.limits);
            l.rules = walk_rules{&l.limits, l.doomed.get()};
        });
    }
    policy_.blockWalked(w, r == speculative_chain::step_result::ended || r == speculative_chain::step_result::raised);
    return true;
}

bool speculation::walkLead(size_t k) {
    worker_plan& w = planOf(k);
    const block_policy::lead_chain& l = policy_.leadOf(w);
    const speculative_chain::step_result r =
        l.chain->step(walker_, scratchOf(k), l.base, version_.load(std::memory_order_acquire), l.max_rad,
                      pool_->stopFlag(), &lead_walks_[static_cast<size_t>(w.lead)].rules);
    if (r == speculative_chain::step_result::stopped) return false;
    policy_.leadWalked(w, r == speculative_chain::step_result::published || r == speculative_chain::step_result::paused);
    return true;
}

bool speculation::walkAhead(size_t k) {
    worker_plan& w = planOf(k);
    // Dropped: the chain is no longer walked for anyone.
    if (policy_.leftDroppedAhead(w)) return true;
    const block_policy::lead_chain& l = policy_.aheadLeadOf(w);
    const speculative_chain::step_result r =
        policy_.aheadChain(w).step(walker_, scratchOf(k), l.base, version_.load(std::memory_order_acquire), l.max_rad,
                                   pool_->stopFlag(), &lead_walks_[static_cast<size_t>(w.ahead_lead)].rules);
    if (r == speculative_chain::step_result::stopped) return false;
    policy_.aheadWalked(w, r == speculative_chain::step_result::ended || r == speculative_chain::step_result::raised);
    return true;
}

void speculation::round(size_t k) {
    worker_plan& w = planOf(k);
    if (w.gave_up) return;
    try {
        walkRound(k);
    } catch (const std::bad_alloc&) {
        policy_.giveUp(w);
    }
}

}  // namespace dla
