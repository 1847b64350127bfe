#include "speculation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "geometry.h"
#include "margins.h"
#include "parallel_testing.h"
#include "random.h"
#include "walker.h"

namespace dla {

uint64_t advanceState(uint64_t state, uint64_t n) {
    uint64_t multiplier = 1, increment = 0;                                         // n draws so far
    uint64_t power_multiplier = rand_multiplier, power_increment = rand_increment;  // 2^i draws
    for (; n != 0; n >>= 1) {
        if ((n & 1) != 0) {
            multiplier *= power_multiplier;
            increment = increment * power_multiplier + power_increment;
        }
        power_increment = (power_multiplier + 1) * power_increment;
        power_multiplier *= power_multiplier;
    }
    return multiplier * state + increment;
}

speculative_chain::speculative_chain(size_t segments, size_t balls, size_t joins)
    : segments_(segments), balls_(balls), starts_(std::max<size_t>(1, balls / 2)), joins_(joins) {}

void speculative_chain::reset(int64_t block, uint64_t start) {
    // No one reads a chain between its blocks: an array the last one filled gets twice the
    // room, up to a bound, and what it held is dropped. (Giving back the room of arrays a block
    // used little of cost more than it saved: at 100,000 particles chains that shrank filled
    // again and stopped short.)
    // The bound keeps a chain that runs far ahead of the committer (one worker alone, say) from
    // taking the memory: a full chain stops, and a block ahead of it takes over. It is well above
    // what a block of 100,000 particles' joins needs: a chain that fills before it meets the next
    // block's leaves the committer to walk alone until that one's meets its own.
    const auto grown = [](size_t size, bool filled, size_t most) {
        return filled && size < most ? std::min(2 * size, most) : size;
    };
    // Without the memory for more, an array keeps the room it has: the chain stops when it fills,
    // and the committer walks on by itself.
    const auto grow = [&](auto& v, bool filled, size_t most) {
        const size_t n = grown(v.size(), filled, most);
        if (n == v.size()) return;
        try {
            if constexpr (requires { v.renew(n); })
                v.renew(n);
            else
                v.resize(n);
        } catch (const std::bad_alloc&) {
        }
    };
    for (size_t i = 0; i < joins_used_; ++i) joins_[i].adjacent.reset();
    grow(segments_, (filled_ & segment_room) != 0, size_t{1} << 15);
    grow(balls_, (filled_ & ball_room) != 0, size_t{1} << 15);
    grow(starts_, (filled_ & start_room) != 0, size_t{1} << 14);
    grow(joins_, (filled_ & join_room) != 0, size_t{1} << 10);
    filled_ = 0;
    start_ = start;
    published_.store(0, std::memory_order_relaxed);
    retired_.store(false, std::memory_order_relaxed);
    balls_used_ = starts_used_ = joins_used_ = 0;
    in_flight_ = resumed_ = false;
    offset_ = start;
    state_ = 0;  // set from the base when the first segment starts
    own_cursor_ = next_cursor_ = 0;
    own_in_run_ = 0;
    block_.store(block, std::memory_order_release);
}

namespace {

// A run of doomed releases longer than this is cut into several records, so that a walk that
// is told to stop does so soon.
constexpr uint32_t max_doomed_run = 256;

// A walk far out can take millions of steps in one segment: it pauses after this many so that
// its worker sees whether the committer has gone past its chain, which then holds a slot that
// the blocks behind it wait for.
constexpr int64_t steps_between_looks = int64_t{1} << 16;

// Footprints are kept as balls that each hold a run of consecutive passes, up to this radius
// (or one pass's own ball when that is larger): far fewer to store and check, a little looser.
constexpr double merged_radius = 3.0;

// A ball's float centre and radius, widened so that it holds every point of the exact one.
footprint_ball widened(double x, double y, double z, double r) {
    const double largest = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
    const double slack = 1e-6 * (1.0 + largest + r);
    return footprint_ball{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                          static_cast<float>(r + slack)};
}

// Merges runs of consecutive passes in place into balls that hold them, each with where its
// run began; returns how many are left.
size_t mergeRuns(footprint_pass* passes, size_t n) {
    size_t out = 0;
    bool open = false;
    double cx = 0, cy = 0, cz = 0, cr = 0;
    pass_start first{};
    for (size_t i = 0; i < n; ++i) {
        const footprint_ball& b = passes[i].ball;
        const double bx = b.x, by = b.y, bz = b.z, br = b.radius;
        if (open) {
            const double dx = bx - cx, dy = by - cy, dz = bz - cz;
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (d + br <= cr) continue;  // already inside
            const double r = 0.5 * (d + cr + br);
            if (r <= std::max(merged_radius, cr)) {
                if (d + cr <= br) {  // the new one holds the old
                    cx = bx, cy = by, cz = bz, cr = br;
                } else {
                    const double t = (r - cr) / d;
                    cx += dx * t, cy += dy * t, cz += dz * t;
                    cr = r * (1.0 + 1e-12);
                }
                continue;
            }
            // out <= i: the pass just read is not overwritten
            passes[out++] = footprint_pass{widened(cx, cy, cz, cr), first};
        }
        cx = bx, cy = by, cz = bz, cr = br;
        first = passes[i].start;
        open = true;
    }
    if (open) passes[out++] = footprint_pass{widened(cx, cy, cz, cr), first};
    return out;
}

// A ball that holds the balls from begin to end (at least one), in floats that round outwards:
// a point farther than some distance from it is farther than that from each of them.
footprint_ball enclosing(const footprint_ball* begin, const footprint_ball* end) {
    float lo[3] = {begin->x, begin->y, begin->z}, hi[3] = {lo[0], lo[1], lo[2]};
    for (const footprint_ball* b = begin; b != end; ++b) {
        const float c[3] = {b->x, b->y, b->z};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    }
    footprint_ball out{};
    out.x = static_cast<float>(0.5 * (static_cast<double>(lo[0]) + hi[0]));
    out.y = static_cast<float>(0.5 * (static_cast<double>(lo[1]) + hi[1]));
    out.z = static_cast<float>(0.5 * (static_cast<double>(lo[2]) + hi[2]));
    double r = 0;
    for (const footprint_ball* b = begin; b != end; ++b) {
        const double dx = static_cast<double>(b->x) - out.x, dy = static_cast<double>(b->y) - out.y,
                     dz = static_cast<double>(b->z) - out.z;
        r = std::max(r, std::sqrt(dx * dx + dy * dy + dz * dz) + b->radius);
    }
    // Widened past the rounding of this sum and of the committer's distance checks, which may
    // then never find a point near a ball and far from this one.
    out.radius = std::nextafter(static_cast<float>(dla::widened(r, float_rounding)), std::numeric_limits<float>::infinity());
    return out;
}

}  // namespace

// The segment's passes, merged, into the chain's footprint.
uint8_t speculative_chain::keepFootprint(walk_scratch& scratch) {
    std::vector<footprint_pass>& passes = scratch.passes;
    const size_t n = mergeRuns(passes.data(), passes.size());
    // A segment's first ball starts at its release, which the committer knows; the others keep
    // where they began.
    if (n == 0 || balls_used_ + n > balls_.size()) return ball_room;
    if (starts_used_ + n - 1 > starts_.size()) return start_room;
    for (size_t i = 0; i < n; ++i) balls_[balls_used_ + i] = passes[i].ball;
    for (size_t i = 1; i < n; ++i) starts_[starts_used_ + i - 1] = passes[i].start;
    balls_used_ += n;
    starts_used_ += n - 1;
    return 0;
}

speculative_chain::step_result speculative_chain::step(const indexed_walk& walker, walk_scratch& scratch,
                                                      uint64_t base, int32_t version, int32_t max_rad,
                                                      const std::atomic<bool>& stop, const walk_rules* rules) {
    std::vector<footprint_pass>& passes = scratch.passes;
    size_t n = published_.load(std::memory_order_relaxed);
    if (n == segments_.size()) return full(segment_room);
    if (!in_flight_) {
        if (n == 0) state_ = advanceState(base, start_);
        // Most releases are doomed ones: a run of them is one record, found without a walk.
        const uint32_t table = rules != nullptr ? no_table : walker.doomedGeneration();
        const doomed_releases* const own_table = rules != nullptr ? rules->doomed : nullptr;
        uint32_t doomed = 0;
        while (doomed < max_doomed_run && walker.doomedRelease(state_, own_table)) ++doomed;
        if (doomed > 0) {
            offset_ += 4 * uint64_t{doomed};
            segments_[n] = segment_record{offset_, state_, {}, version, -1, static_cast<uint32_t>(balls_used_),
                                          static_cast<uint32_t>(starts_used_), 0, doomed, table};
            published_.store(n + 1, std::memory_order_release);
            return step_result::published;
        }
        in_flight_ = true;
        resumed_ = false;
        partial_ = walk_counters{};
        flight_version_ = version;
        flight_scratch_ = &scratch;
        passes.clear();
    }
    DLA_CHECK(flight_scratch_ == &scratch, "a segment goes on in the scratch it began in");
    const size_t recorded = passes.size();
    const walk_request request{.until = walk_until::end_of_release,
                               .stop = &stop,
                               .hits = &scratch.hits,
                               .footprint = &passes,
                               .max_steps = steps_between_looks,
                               .rules = rules};
    walk_end end = resumed_ ? walker.walk(resume_point{state_, position_}, request) : walker.walk(state_, request);
    // Steps of where the passes began count from the release, across the walk's stops.
    for (size_t i = recorded; i < passes.size(); ++i) passes[i].start.steps += partial_.steps;
    partial_ += end.counted;
    state_ = end.state;
    position_ = end.position;
    if (end.outcome == walk_outcome::stopped) {
        resumed_ = true;
        // A long walk's passes are merged as it goes, so that they take bounded room.
        if (passes.size() > 4096) passes.resize(mergeRuns(passes.data(), passes.size()));
        return stop.load(std::memory_order_relaxed) ? step_result::stopped : step_result::paused;
    }
    in_flight_ = false;
    const uint64_t end_offset = offset_ + drawsOf(partial_);
    const size_t first_ball = balls_used_;
    if (const uint8_t short_of = keepFootprint(scratch); short_of != 0) return full(short_of);
    segment_record r{end_offset, end.state, enclosing(balls_.data() + first_ball, balls_.data() + balls_used_),
                     flight_version_, -1, static_cast<uint32_t>(balls_used_), static_cast<uint32_t>(starts_used_),
                     static_cast<uint32_t>(partial_.crowded_kills), 0, 0};
    bool last = false;
    if (end.outcome == walk_outcome::joined) {
        if (joins_used_ == joins_.size()) return full(join_room);
        joins_[joins_used_] = speculative_join{end.position, std::move(end.adjacent)};
        r.join = static_cast<int32_t>(joins_used_++);
        // Past a join that changes the radius the chain would walk on other distances.
        raised_to_ = raisedRadius(max_rad, disto(end.position));
        last = raised_to_ != max_rad;
    }
    offset_ = end_offset;
    segments_[n] = r;
    published_.store(n + 1, std::memory_order_release);
    return last ? step_result::raised : step_result::published;
}

void speculative_chain::walkHere(const indexed_walk& walker, int64_t block, uint64_t base, uint64_t start,
                                 int32_t version, int32_t max_rad, size_t segments) {
    reset(block, start);
    walk_scratch scratch;
    const std::atomic<bool> stop{false};
    while (published() < segments) {
        const step_result r = step(walker, scratch, base, version, max_rad, stop);
        if (r != step_result::published && r != step_result::paused) break;
    }
    retired_.store(true, std::memory_order_release);
}

// Both chains' releases are in increasing order: a walk along the two lists finds a common one,
// taking up where the last look stopped. The next chain's start is a release of it too.
bool speculative_chain::meets(const speculative_chain& next) {
    const uint64_t next_start = next.start();
    const size_t own_n = published_.load(std::memory_order_relaxed), next_n = next.published();
    for (; own_cursor_ < own_n; ++own_cursor_, own_in_run_ = 0) {
        const segment_record& r = segments_[own_cursor_];
        const uint32_t releases = std::max<uint32_t>(1, r.doomed);
        for (; own_in_run_ < releases; ++own_in_run_) {
            const uint64_t own = r.end - 4 * uint64_t{releases - 1 - own_in_run_};
            if (own < next_start) continue;
            if (own == next_start) return true;
            while (next_cursor_ < next_n && next.segments_[next_cursor_].end < own) ++next_cursor_;
            if (next_cursor_ == next_n) return false;  // to be looked at again when the next has got on
            if (endsARelease(next.segments_[next_cursor_], own)) return true;
        }
    }
    return false;
}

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
