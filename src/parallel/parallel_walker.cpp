#include "parallel_walker.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cpu_count.h"
#include "gain_watch.h"
#include "geometry.h"
#include "indexed_walker.h"
#include "join_epilogue.h"
#include "margins.h"
#include "parallel_testing.h"
#include "random.h"
#include "segment_check.h"
#include "speculation.h"

namespace dla {

namespace {

// Where the committer's chain meets a block's: the block's slot, and the segment of its chain
// that ends at the committer's release (-1: the chain starts there).
struct meeting {
    int slot = -1;
    int64_t after = -1;
};

class committer {
public:
    committer(const walk_params& p, LList<particle>& cluster, run_observer& observer, const parallel_options& options)
        : params_(p),
          options_(options),
          walker_(p, cluster),
          joins_(cluster, observer),
          reporter_(observer),
          gain_(options.threads, testing_.gain_window >= 0 ? testing_.gain_window : gain_window),
          // Farther than this reach from every point of a footprint, a particle is no hit anywhere in it.
          check_(walker_, hitReach(p.threshold), {testing_.recheck, testing_.skip_footprint_check}, report_, stats_) {
        hits_.reserve(64);
    }

    void run(uint64_t& random, walk_stats* totals) {
        const int workers = options_.threads - 1;
        const double threshold = options_.min_draws_per_join >= 0 ? options_.min_draws_per_join
                                 : workers == 1                   ? 2e5
                                                                  : 3e4;
        uint64_t state = random;
        bool alone = workers == 0;
        while (joins_.count() < params_.num_particles) {
            if (!alone && mean_draws_ >= threshold) {
                if (speculate(state, workers)) break;
                alone = true;
            }
            const uint64_t draws_before = drawsOf(counted_);
            walk_end end = walker_.walk(state, {.reporter = &reporter_, .before = counted_, .hits = &hits_});
            stats_ += end.stats;
            state = end.state;
            counted_ += end.counted;
            noteJoinDraws(drawsOf(counted_) - draws_before);
            breakForTest(joins_.count() + 1);
            joins_.join(end.position, std::move(end.adjacent), counted_);
            walker_.recordJoin(end.position, joins_.maxRad());
            gain_.atJoin(drawsOf(counted_), now());  // how fast the committer walks alone
        }
        random = state;
        if (totals != nullptr) *totals = stats_;
        if (options_.report != nullptr) {
            report_.draws = drawsOf(counted_);
            report_.stand_downs = gain_.standDowns();
            *options_.report = report_;
        }
    }

private:
    void noteJoinDraws(uint64_t draws) {
        const double d = static_cast<double>(draws);
        mean_draws_ = joins_.count() == 0 ? d : 0.8 * mean_draws_ + 0.2 * d;
    }

    // The rest of the run with workers walking ahead.
    // False, with nothing walked, when the workers cannot be had: no memory or no threads for
    // them. The run goes on on this thread alone, and writes the same.
    bool speculate(uint64_t& state, int workers) {
        // A few blocks more than workers, so that a worker whose block is done takes another
        // before the committer has dropped the ones it has gone past.
        const int slots = workers + std::max(2, workers / 2);
        try {
            speculation_ = std::make_unique<speculation>(walker_, workers, slots, options_.chain_segments,
                                                         options_.chain_balls, options_.chain_joins);
        } catch (const std::bad_alloc&) {
            report_.workers_unavailable = true;
            return false;
        } catch (const std::system_error&) {
            report_.workers_unavailable = true;
            return false;
        }
        cursors_.assign(static_cast<size_t>(slots), cursor{});
        draws_at_join_ = drawsOf(counted_);
        state_ = state;
        gain_.walk(drawsOf(counted_), now());
        newEpoch(joins_.count(), joins_.maxRad());
        // The committer looks for a meeting after every few releases it walks itself, and less
        // often while it finds none: the chains agree from a meeting on, so a late look costs
        // only the releases walked in between, and most releases cost less than a look.
        int64_t look_every = check_every;
        while (joins_.count() < params_.num_particles) {
            if (standing_down_) {  // alone, as before the workers started, up to the next join
                walk_end end =
                    walker_.walk(state_, {.reporter = &reporter_, .before = counted_, .hits = &hits_});
                stats_ += end.stats;
                report_.own.alone += drawsOf(end.counted);
                walked(end);
                continue;
            }
            const meeting m = findMeeting();
            if (m.slot >= 0 && follow(m)) {
                look_every = check_every;
                continue;
            }
            look_every = std::min(2 * look_every, longest_look_interval);
            const int64_t releases = look_every - counted_.releases % check_every;
            uint64_t& own = ownWalkOf(m);
            uint64_t& own_after = report_.own_after[static_cast<size_t>(lost_)];
            walk_end end = walker_.walk(state_, {.hits = &hits_, .max_releases = releases});
            stats_ += end.stats;
            own += drawsOf(end.counted);
            own_after += drawsOf(end.counted);
            walked(end);
            speculation_->committerAt(offset_);
            speculation_->dropPassed(offset_, false);
        }
        report_.blocks = speculation_->blocksTaken();
        report_.blocks_ahead = speculation_->blocksAhead();
        report_.workers_gave_up = speculation_->workersGaveUp();
        speculation_.reset();
        state = state_;
        return true;
    }

    // Blocks start again from the committer's state on, for a new radius: the first of them a
    // chain walked ahead from here when a worker found the join that raised it.
    // After a stand-down the committer's offset says nothing of the chains walked before it, and
    // no lead chain is taken.
    void newEpoch(int32_t version, int32_t max_rad, bool after_stand_down = false) {
        ++report_.epochs;
        const uint64_t from = after_stand_down ? UINT64_MAX : offset_;
        base_ = state_;
        offset_ = 0;
        // Blocks are counted from 0 again: what findMeeting() knew of a slot's block is gone.
        cursors_.assign(cursors_.size(), cursor{});
        followed_ = followed{};
        lost_ = lost::epoch;
        // Blocks of about two joins' draws: a chain meets the true one after about one.
        if (speculation_->newEpoch(base_, 2 * std::max<uint64_t>(1, static_cast<uint64_t>(mean_draws_)), from, max_rad))
            ++report_.leads_taken;
        resume(version, max_rad);
    }

    void resume(int32_t version, int32_t max_rad) {
        speculation_->start(version, max_rad, testing_.round_limit);
        if (testing_.round_limit > 0) speculation_->waitForRound();
    }

    // What the workers do at a join: the committer's one decision there, which commit() acts on.
    enum class at_join {
        alone,       // they stand, and go on standing: the committer walks alone to the next join
        stand_down,  // they gain too little, or the run ends: they stop and stand
        walk_again,  // they stood, and start again from this join on its radius
        beside,      // they walk on while the join is recorded beside their walks
        new_radius,  // the join raised the radius: every block starts again on its distances
        resume,      // they stop while the join moves memory, drop the chains passed, and go on
    };

    at_join verdictAt(int32_t joined, int32_t radius, int32_t raised) {
        // In rounds of limited length the workers always walk; the last join stops them for good.
        const bool walk = joined < params_.num_particles &&
                          (gain_.atJoin(drawsOf(counted_), now()) || testing_.round_limit > 0);
        if (standing_down_) return walk ? at_join::walk_again : at_join::alone;
        if (!walk) return at_join::stand_down;
        // Rounds of limited length stop at every join, so that what is taken does not depend on
        // timing.
        if (testing_.round_limit == 0 && walker_.canRecordBesideWalks(raised)) return at_join::beside;
        return raised != radius ? at_join::new_radius : at_join::resume;
    }

    // A glider has joined at position, and the committer's offset and state are past its walk.
    // The workers walk on while the walk takes in the join, unless it changes the radius or moves
    // memory: then they stand, and go on afterwards or start again for the new radius. The
    // join's lines are written while they walk.
    void commit(particle position, std::unique_ptr<LList<particle>> adjacent) {
        noteJoinDraws(drawsOf(counted_) - draws_at_join_);
        draws_at_join_ = drawsOf(counted_);
        const int32_t radius = joins_.maxRad();
        const int32_t raised = raisedRadius(radius, disto(position));
        const int32_t joined = joins_.count() + 1;
        breakForTest(joined);
        const at_join verdict = verdictAt(joined, radius, raised);
        // The workers read what the join records unless they stand already or walk beside it.
        const bool stop = verdict == at_join::stand_down || verdict == at_join::new_radius || verdict == at_join::resume;
        if (stop) speculation_->stop();
        walker_.recordJoin(position, raised);
        switch (verdict) {
            case at_join::alone:
                break;
            case at_join::stand_down:
                standing_down_ = true;
                break;
            case at_join::walk_again:
                standing_down_ = false;
                newEpoch(joined, raised, true);
                break;
            case at_join::beside:
                ++report_.joins_beside;
                speculation_->recorded(joined);
                speculation_->dropPassed(offset_, false);
                break;
            case at_join::new_radius:
                newEpoch(joined, raised);
                break;
            case at_join::resume:
                speculation_->dropPassed(offset_, true);
                resume(joined, raised);
                break;
        }
        joins_.join(position, std::move(adjacent), counted_);
        DLA_CHECK(joins_.maxRad() == raised && joins_.count() == joined, "the walk and the join agree on the radius");
    }

    // The block whose chain has a release at the committer's next one, and of those the one that
    // has got farthest.
    meeting findMeeting() {
        meeting best;
        uint64_t best_frontier = 0;
        for (int k = 0; k < speculation_->slots(); ++k) {
            const speculative_chain& chain = speculation_->chain(k);
            const int64_t block = chain.block();
            if (block < 0 || chain.start() > offset_) continue;
            cursor& c = cursors_[static_cast<size_t>(k)];
            if (c.block != block) c = cursor{block, 0};
            const size_t n = chain.published();
            size_t& at = c.at;
            while (at < n && chain.segment(at).end < offset_) ++at;
            int64_t after = 0;
            if (chain.start() == offset_)
                after = -1;
            else if (at < n && endsARelease(chain.segment(at), offset_))  // at its end, or inside a run
                after = static_cast<int64_t>(at) - (chain.segment(at).end == offset_ ? 0 : 1);
            else
                continue;
            const uint64_t frontier = n > 0 ? chain.segment(n - 1).end : chain.start();
            if (best.slot < 0 || frontier > best_frontier) {
                best = meeting{k, after};
                best_frontier = frontier;
            }
        }
        return best;
    }

    // Where the report counts a walk of the committer's own that starts now, with no chain to
    // follow but, maybe, one met at its last segment.
    uint64_t& ownWalkOf(const meeting& m) {
        parallel_report::own_walks& own = report_.own;
        if (!followed_.any) return own.before_first;
        if (m.slot >= 0) return own.at_frontier;
        bool here = false, walking = false;
        for (int k = 0; k < speculation_->slots(); ++k) {
            const speculative_chain& chain = speculation_->chain(k);
            if (chain.block() < 0 || chain.start() > offset_) continue;
            if (chain.frontier() >= offset_) return own.not_met;
            here = true;
            walking = walking || !chain.retired();
        }
        return !here ? own.no_chain : walking ? own.behind : own.ended_short;
    }

    // The test of the internal-error path breaks an invariant on purpose.
    void breakForTest(int32_t joined) const {
        if (testing_.break_at_join == joined)
            throw speculation_mismatch("a taken segment differs from the committer's own walk, after " +
                                       std::to_string(joined - 1) + " joins (broken on purpose by a test)");
    }

    // The observer hears of the walk only at a kill that ends a multiple of check_every releases
    // once a report is due, wherever the releases came from, so that what it hears does not
    // depend on what was taken.
    void afterKill() {
        if (counted_.releases % check_every == 0 && reporter_.due(counted_.steps)) reporter_.tell(counted_);
    }

    // A walk of the committer's own from its offset, to where it ended: counted, and committed
    // when it joined.
    void walked(walk_end& own) {
        offset_ += drawsOf(own.counted);
        state_ = own.state;
        checkState();
        counted_ += own.counted;
        if (own.outcome == walk_outcome::joined)
            commit(own.position, std::move(own.adjacent));
        else
            afterKill();
    }

    // With the checks on: the committer's state is the one its offset says.
    void checkState() const {
        if (testing_.recheck && advanceState(base_, offset_) != state_)
            throw speculation_mismatch("the committer's state is not the one its draws lead to");
    }

    // Whether the committer goes on with a chain of block block, taken in the epoch that began
    // at base, after a commit: not when the run is done, a new radius began, the chain was
    // dropped, or the workers stood down (what the committer walks alone is then its own).
    bool stillOurs(const speculative_chain& chain, int64_t block, uint64_t base) const {
        return joins_.count() < params_.num_particles && base_ == base && chain.block() == block && !standing_down_;
    }

    // Takes the segments of the block's chain after the meeting, joins included, as far as they
    // are published and hold on the cluster as it is: stale ones are looked at, and walked again
    // where they must be. Each step gives its verdict, and only here is it acted on: the walk
    // counted and its join committed (which may start a new radius or drop the chain). True when
    // it took any.
    bool follow(const meeting& m) {
        speculative_chain& chain = speculation_->chain(m.slot);
        const int64_t block = chain.block();
        const uint64_t base = base_;
        bool took = false;
        for (size_t i = static_cast<size_t>(m.after + 1); i < chain.published(); ++i) {
            took = true;
            const segment_record seg = chain.segment(i);
            segment_verdict v = seg.doomed > 0 ? takeDoomed(seg) : check_.take(chain, i, place());
            if (v.end) walked(*v.end);
            if (!v.on_chain || !stillOurs(chain, block, base)) {
                lost_ = base_ != base ? lost::epoch : !v.on_chain ? lost::off_chain : lost::dropped;
                break;
            }
            lost_ = lost::frontier;
        }
        if (took) {
            if (base_ == base) {
                if (!followed_.any || followed_.block != block) ++report_.chains_followed;
                followed_ = followed{true, block};
            }
            speculation_->committerAt(offset_);
            speculation_->dropPassed(offset_, false);
        }
        return took;
    }

    // The releases of a run of doomed ones from the committer's offset on. Walked on an older
    // cluster, each is asked again whether it is doomed on this one; one that is not the
    // committer walks itself. On the chain when they all end where the run said; a release that
    // does not is the committer's own walk, for follow() to count.
    segment_verdict takeDoomed(const segment_record& run) {
        const doomed_plan plan = check_.planDoomed(run, joins_.count());
        if (!plan.ask) countDoomed((run.end - offset_) / 4);
        while (offset_ < run.end) {
            doomed_answer a = check_.askDoomed(plan.holds, state_, joins_.count());
            if (!a.doomed) {
                if (!a.as_the_run_says) return segment_verdict{std::move(a.own), false};  // off the run
                walked(*a.own);  // a kill after one step, as the run says
                continue;
            }
            state_ = a.next;
            countDoomed(1);
        }
        state_ = run.state;
        checkState();
        return segment_verdict{std::nullopt, true};
    }

    committer_place place() const { return committer_place{offset_, state_, joins_.count()}; }

    // Takes n doomed releases from the committer's offset on: each is a kill after one step.
    // The observer may hear only at every check_every-th release, so they are counted in runs
    // up to the next of those.
    void countDoomed(uint64_t n) {
        while (n > 0) {
            const uint64_t k = std::min(n, static_cast<uint64_t>(check_every - counted_.releases % check_every));
            const auto releases = static_cast<int64_t>(k);
            offset_ += 4 * k;
            report_.draws_taken += 4 * k;
            counted_.releases += releases;
            counted_.steps += releases;
            counted_.kills += releases;
            n -= k;
            afterKill();
        }
    }

    // How often, in releases, the committer looks for a meeting: the chains agree from a meeting
    // on, so a late look costs only the segments walked in between.
    static constexpr int64_t check_every = 8;
    static constexpr int64_t longest_look_interval = 16 * check_every;
    // Turns of the measure of whether the workers pay: long enough to hold many joins and a
    // chain's start, short beside a run that many threads are worth.
    static constexpr double gain_window = 0.05;

    static double now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    const walk_params params_;
    const parallel_options options_;
    const parallel_testing testing_ = parallelTesting();
    indexed_walk walker_;
    join_epilogue joins_;
    walk_reporter reporter_;
    walk_counters counted_;
    walk_stats stats_;
    std::vector<int32_t> hits_;
    double mean_draws_ = 0;
    uint64_t draws_at_join_ = 0;
    std::unique_ptr<speculation> speculation_;  // after walker_: its threads end before the walk goes
    // How far findMeeting() has looked in each slot's chain, for the block it holds.
    struct cursor {
        int64_t block = -1;
        size_t at = 0;
    };
    std::vector<cursor> cursors_;
    // The last chain of this epoch the committer followed, for the report.
    struct followed {
        bool any = false;
        int64_t block = -1;
    } followed_;
    // How the committer last came off a chain, for the report: the index of own_after.
    enum class lost : uint8_t { epoch, off_chain, dropped, frontier };
    lost lost_ = lost::epoch;
    uint64_t base_ = 0;    // the state where the epoch began
    uint64_t offset_ = 0;  // the committer's draws since
    uint64_t state_ = 0;   // the random state there
    gain_watch gain_;
    bool standing_down_ = false;  // the workers stand, and the committer walks alone
    parallel_report report_;
    segment_check check_;  // after what it counts in
};

}  // namespace

void constructParallel(const walk_params& p, uint64_t& random, LList<particle>& cluster, run_observer& observer,
                       const parallel_options& options, walk_stats* totals) {
    committer(p, cluster, observer, options).run(random, totals);
}

int threadsFor(int requested) {
    if (requested > 0) return requested;
    return std::min(usableCpus(), default_threads_limit);
}

void constructOnThreads(int requested, const walk_params& p, uint64_t& random, LList<particle>& cluster,
                        run_observer& observer, parallel_report* report) {
    const int threads = threadsFor(requested);
    if (threads <= 1) return constructIndexed(p, random, cluster, observer);
    parallel_options options;
    options.threads = threads;
    options.report = report;
    constructParallel(p, random, cluster, observer, options);
}

}  // namespace dla
