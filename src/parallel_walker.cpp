#include "parallel_walker.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "geometry.h"
#include "indexed_walker.h"
#include "join_epilogue.h"
#include "random.h"
#include "speculation.h"

namespace dla {

namespace {

bool sameBits(particle a, particle b) { return std::memcmp(&a, &b, sizeof(particle)) == 0; }

void add(walk_stats& totals, const walk_stats& more) {
    totals.passes += more.passes;
    totals.bounds += more.bounds;
    totals.queries += more.queries;
    totals.kills += more.kills;
}

// Where the committer's chain meets a worker's: the worker, and the segment of its chain that
// ends at the committer's release (-1: the chain starts there).
struct meeting {
    int worker = -1;
    int64_t after = -1;
};

class committer {
public:
    committer(const settings& s, LList<particle>& cluster, LList<drawrule>& rules, povout& scene,
              std::FILE* console, const parallel_options& options, run_observer* observer)
        : s_(s),
          options_(options),
          walker_(s, cluster),
          joins_(cluster, rules, scene, console, observer),
          reporter_(observer),
          // Farther than this from every point of a footprint, a particle is no hit anywhere in it.
          reach_((1.0 + static_cast<double>(s.threshold)) * (1.0 + 1e-5) + 1e-4) {
        hits_.reserve(64);
    }

    void run(walk_stats* totals) {
        const int workers = options_.threads - 1;
        uint64_t state = random_state;
        while (joins_.count() < s_.num_particles) {
            if (workers > 0 && mean_draws_ >= options_.min_draws_per_join) {
                speculate(state, workers);
                break;
            }
            const uint64_t draws_before = drawsOf(counted_);
            walk_end end = walker_.walk(state, walk_until::join, walk_progress{&reporter_, counted_, nullptr, &hits_});
            add(stats_, end.stats);
            state = end.state;
            counted_ += end.counted;
            noteJoinDraws(drawsOf(counted_) - draws_before);
            joins_.join(end.position, std::move(end.adjacent), counted_);
            walker_.recordJoin(end.position, joins_.maxRad());
        }
        random_state = state;
        if (totals != nullptr) *totals = stats_;
        if (options_.report != nullptr) {
            report_.draws = drawsOf(counted_);
            *options_.report = report_;
        }
    }

private:
    void noteJoinDraws(uint64_t draws) {
        const double d = static_cast<double>(draws);
        mean_draws_ = joins_.count() == 0 ? d : 0.8 * mean_draws_ + 0.2 * d;
    }

    // The rest of the run with workers walking ahead.
    void speculate(uint64_t& state, int workers) {
        speculation_ = std::make_unique<speculation>(walker_, workers, options_.chain_segments,
                                                     options_.chain_balls, options_.chain_joins);
        cursors_.assign(static_cast<size_t>(workers), 0);
        draws_at_join_ = drawsOf(counted_);
        newEpoch(state);
        bool near_chain = false;
        while (joins_.count() < s_.num_particles) {
            const meeting m = findMeeting();
            if (m.worker >= 0 && follow(m, state)) {
                near_chain = true;
                continue;
            }
            // Next to a chain (at its frontier, or past a segment it had wrong) the committer looks
            // again after each release; elsewhere after several, which costs less.
            const int64_t releases = near_chain ? 1 : check_every - counted_.releases % check_every;
            near_chain = m.worker >= 0;
            walk_end end = walker_.walk(state, walk_until::join, walk_progress{nullptr, {}, nullptr, &hits_, releases});
            add(stats_, end.stats);
            offset_ += drawsOf(end.counted);
            state = end.state;
            counted_ += end.counted;
            if (options_.recheck && advanceState(base_, offset_) != state)
                throw speculation_mismatch("a walk's draws do not account for its state");
            // The observer hears of the walk only at a kill that ends a multiple of check_every
            // releases, as in follow(), so that what it hears does not depend on what was taken.
            if (end.outcome == walk_outcome::joined)
                commit(end.position, std::move(end.adjacent), state);
            else if (counted_.releases % check_every == 0 && reporter_.due(counted_.steps))
                reporter_.tell(counted_);
        }
        speculation_.reset();
    }

    // Chains spread out ahead of the committer, from state on, for a new radius.
    void newEpoch(uint64_t state) {
        ++report_.epochs;
        base_ = state;
        offset_ = 0;
        next_start_ = 0;
        for (int k = 0; k < speculation_->workers(); ++k) restart(k);
        resume();
    }

    // Chain k starts again, beyond every other chain and the committer.
    void restart(int k) {
        // Blocks of about two joins' draws: a chain meets the committer's after about one.
        const uint64_t block = 2 * std::max<uint64_t>(1, static_cast<uint64_t>(mean_draws_));
        const uint64_t start = std::max(next_start_, offset_) + block;
        speculation_->reset(k, start);
        next_start_ = start;
        cursors_[static_cast<size_t>(k)] = 0;
    }

    void resume() {
        speculation_->start(base_, joins_.count(), joins_.maxRad(), options_.round_limit);
        if (options_.round_limit > 0) speculation_->waitForRound();
    }

    // A glider has joined, and the committer's state is now state: the join is written, the
    // workers stopped meanwhile, and then they go on, or start again when the radius changed.
    void commit(particle position, std::unique_ptr<LList<particle>> adjacent, uint64_t state) {
        speculation_->stop();
        noteJoinDraws(drawsOf(counted_) - draws_at_join_);
        draws_at_join_ = drawsOf(counted_);
        const int32_t radius = joins_.maxRad();
        joins_.join(position, std::move(adjacent), counted_);
        walker_.recordJoin(position, joins_.maxRad());
        if (joins_.count() >= s_.num_particles) return;
        if (joins_.maxRad() != radius) return newEpoch(state);
        // Chains that ended, that the committer has passed without meeting, or that walk behind
        // another one on the committer's stretch, start again ahead.
        markFollowers();
        for (int k = 0; k < speculation_->workers(); ++k) {
            const speculative_chain& chain = speculation_->chain(k);
            if (chain.ended() || chain.frontier() <= offset_ || behind_[static_cast<size_t>(k)]) restart(k);
        }
        resume();
    }

    // Two chains that share a release at or after the committer's offset agree from there on:
    // the one of each pair (by start) that has got less far is marked in behind_.
    void markFollowers() {
        const int workers = speculation_->workers();
        order_.resize(static_cast<size_t>(workers));
        behind_.assign(static_cast<size_t>(workers), false);
        for (int k = 0; k < workers; ++k) order_[static_cast<size_t>(k)] = k;
        std::sort(order_.begin(), order_.end(),
                  [&](int a, int b) { return speculation_->chain(a).start() < speculation_->chain(b).start(); });
        for (size_t i = 0; i + 1 < order_.size(); ++i) {
            const speculative_chain& a = speculation_->chain(order_[i]);
            const speculative_chain& b = speculation_->chain(order_[i + 1]);
            if (a.ended() || b.ended()) continue;
            const int64_t at = firstEndFrom(a, offset_);
            if (at < 0) continue;
            const uint64_t release = a.segment(static_cast<size_t>(at)).end;
            if (release < b.start()) continue;
            const int64_t in_b = firstEndFrom(b, release);
            if (release != b.start() && (in_b < 0 || b.segment(static_cast<size_t>(in_b)).end != release)) continue;
            behind_[static_cast<size_t>(a.frontier() <= b.frontier() ? order_[i] : order_[i + 1])] = true;
        }
    }

    // The first published segment of chain that ends at or after offset, or -1.
    static int64_t firstEndFrom(const speculative_chain& chain, uint64_t offset) {
        size_t lo = 0, hi = chain.published();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (chain.segment(mid).end < offset) lo = mid + 1; else hi = mid;
        }
        return lo < chain.published() ? static_cast<int64_t>(lo) : -1;
    }

    // The worker whose chain has a release at the committer's next one, and of those the one
    // that has got farthest.
    meeting findMeeting() {
        meeting best;
        uint64_t best_frontier = 0;
        for (int k = 0; k < speculation_->workers(); ++k) {
            const speculative_chain& chain = speculation_->chain(k);
            if (chain.start() > offset_) continue;
            const size_t n = chain.published();
            size_t& cursor = cursors_[static_cast<size_t>(k)];
            while (cursor < n && chain.segment(cursor).end < offset_) ++cursor;
            int64_t after = 0;
            if (chain.start() == offset_)
                after = -1;
            else if (cursor < n && chain.segment(cursor).end == offset_)
                after = static_cast<int64_t>(cursor);
            else
                continue;
            const uint64_t frontier = n > 0 ? chain.segment(n - 1).end : chain.start();
            if (best.worker < 0 || frontier > best_frontier) {
                best = meeting{k, after};
                best_frontier = frontier;
            }
        }
        return best;
    }

    // Whether segment i of chain went nowhere near a particle that joined after it was walked.
    bool stillTrue(const speculative_chain& chain, size_t i) {
        const int32_t version = chain.segment(i).version;
        if (version == joins_.count()) return true;
        if (options_.skip_footprint_check) return true;
        const cluster_index& index = walker_.index();
        const int32_t first_new = index.size() - (joins_.count() - version);
        for (int32_t p = first_new; p < index.size(); ++p) {
            const particle q = index.at(p);
            const double qx = q.x, qy = q.y, qz = q.z;
            for (const footprint_ball* b = chain.footprintBegin(i); b != chain.footprintEnd(i); ++b) {
                const double dx = qx - b->x, dy = qy - b->y, dz = qz - b->z;
                const double limit = static_cast<double>(b->radius) + reach_;
                if (dx * dx + dy * dy + dz * dz <= limit * limit) {
                    ++report_.stale_refused;
                    return false;
                }
            }
        }
        ++report_.stale_taken;
        return true;
    }

    // Takes the segments of the worker's chain after the meeting, as far as they are published
    // and still true, joins included. True when it took any.
    bool follow(const meeting& m, uint64_t& state) {
        const int k = m.worker;
        speculative_chain& chain = speculation_->chain(k);
        const uint64_t chain_start = chain.start();
        bool took = false;
        for (size_t i = static_cast<size_t>(m.after + 1); i < chain.published(); ++i) {
            const segment_record seg = chain.segment(i);
            if (!stillTrue(chain, i)) break;
            if (options_.recheck) recheck(chain, i, advanceState(base_, offset_));
            const int64_t steps = static_cast<int64_t>((seg.end - offset_) / 2) - 1;
            report_.draws_taken += seg.end - offset_;
            offset_ = seg.end;
            took = true;
            counted_.releases += 1;
            counted_.steps += steps;
            if (seg.join < 0) {
                counted_.kills += 1;
                counted_.crowded_kills += seg.crowded;
                if (counted_.releases % check_every == 0 && reporter_.due(counted_.steps)) reporter_.tell(counted_);
                continue;
            }
            speculative_join& join = chain.join(seg.join);
            const uint64_t base = base_;
            commit(join.position, std::move(join.adjacent), advanceState(base_, offset_));
            // The run is done, or a new radius, or this chain started again: it is no longer the
            // committer's.
            if (joins_.count() >= s_.num_particles || base_ != base || chain.start() != chain_start) break;
        }
        if (took) state = advanceState(base_, offset_);
        return took;
    }

    void recheck(speculative_chain& chain, size_t i, uint64_t state) {
        const segment_record& seg = chain.segment(i);
        const uint64_t from = offset_;
        walk_end own = walker_.walk(state, walk_until::end_of_release, walk_progress{nullptr, {}, nullptr, &hits_});
        bool same = from + drawsOf(own.counted) == seg.end && own.counted.releases == 1 &&
                    static_cast<uint32_t>(own.counted.crowded_kills) == seg.crowded &&
                    (own.outcome == walk_outcome::joined) == (seg.join >= 0);
        if (same && seg.join >= 0) {
            const speculative_join& taken = chain.join(seg.join);
            same = sameBits(own.position, taken.position) && own.adjacent != nullptr && taken.adjacent != nullptr &&
                   own.adjacent->size == taken.adjacent->size;
            if (same) {
                LListIter<particle> a(*own.adjacent), b(*taken.adjacent);
                for (; same && !a.atEnd(); a.step(), b.step()) same = sameBits(a.item(), b.item());
            }
        }
        if (!same)
            throw speculation_mismatch("a taken segment differs from the committer's own walk, after " +
                                       std::to_string(joins_.count()) + " joins");
    }

    // How often, in releases, the committer looks for a meeting: the chains agree from a meeting
    // on, so a late look costs only the segments walked in between.
    static constexpr int64_t check_every = 8;

    const settings& s_;
    const parallel_options options_;
    indexed_walk walker_;
    join_epilogue joins_;
    walk_reporter reporter_;
    const double reach_;
    walk_counters counted_;
    walk_stats stats_;
    std::vector<int32_t> hits_;
    double mean_draws_ = 0;
    uint64_t draws_at_join_ = 0;
    std::unique_ptr<speculation> speculation_;  // after walker_: its threads end before the walk goes
    std::vector<size_t> cursors_;
    std::vector<int> order_;
    std::vector<bool> behind_;
    uint64_t base_ = 0;        // the state where the epoch began
    uint64_t offset_ = 0;      // the committer's draws since
    uint64_t next_start_ = 0;  // the farthest start of a chain
    parallel_report report_;
};

}  // namespace

void constructParallel(const settings& s, LList<particle>& cluster, LList<drawrule>& rules, povout& scene,
                       std::FILE* console, const parallel_options& options, walk_stats* totals,
                       run_observer* observer) {
    committer(s, cluster, rules, scene, console, options, observer).run(totals);
}

int threadsFor(int requested) {
    if (requested > 0) return requested;
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return std::min(static_cast<int>(cores), default_threads_limit);
}

void constructOnThreads(int requested, const settings& s, LList<particle>& cluster, LList<drawrule>& rules,
                        povout& scene, std::FILE* console, run_observer* observer) {
    const int threads = threadsFor(requested);
    if (threads <= 1) return constructIndexed(s, cluster, rules, scene, console, nullptr, observer);
    parallel_options options;
    options.threads = threads;
    constructParallel(s, cluster, rules, scene, console, options, nullptr, observer);
}

}  // namespace dla
