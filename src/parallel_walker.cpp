#include "parallel_walker.h"

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
          reporter_(observer) {
        hits_.reserve(64);
    }

    void run(walk_stats* totals) {
        const int workers = options_.threads - 1;
        uint64_t state = random_state;
        double mean_draws = 0;
        while (joins_.count() < s_.num_particles) {
            const uint64_t draws_before = drawsOf(counted_);
            walk_end end;
            if (workers > 0 && mean_draws >= options_.min_draws_per_join) {
                if (speculation_ == nullptr) {
                    speculation_ = std::make_unique<speculation>(walker_, workers, options_.chain_capacity);
                    cursors_.resize(static_cast<size_t>(workers));
                }
                end = walkVersion(state, mean_draws);
            } else {
                end = walker_.walk(state, walk_until::join, walk_progress{&reporter_, counted_, nullptr, &hits_});
                add(stats_, end.stats);
            }
            state = end.state;
            counted_ += end.counted;
            const double draws = static_cast<double>(drawsOf(counted_) - draws_before);
            mean_draws = joins_.count() == 0 ? draws : 0.8 * mean_draws + 0.2 * draws;
            joins_.join(end.position, std::move(end.adjacent), counted_);
            walker_.recordJoin(end.position, joins_.maxRad());
        }
        speculation_.reset();
        if (options_.report != nullptr) *options_.report = parallel_report{drawsOf(counted_), taken_, versions_};
        random_state = state;
        if (totals != nullptr) *totals = stats_;
    }

private:
    // The walk from state to its join on the cluster as it is, with the workers walking ahead;
    // every segment before the join is counted, and the join's segment is returned.
    walk_end walkVersion(uint64_t state, double mean_draws) {
        const int workers = speculation_->workers();
        // Workers spread over the draws a join takes, each at an even offset.
        const uint64_t spacing =
            2 * std::max<uint64_t>(1, static_cast<uint64_t>(mean_draws / (2.0 * workers)));
        starts_.clear();
        for (int k = 0; k < workers; ++k) starts_.push_back(spacing * static_cast<uint64_t>(k + 1));
        std::fill(cursors_.begin(), cursors_.end(), 0);
        base_ = state;
        ++versions_;
        speculation_->start(base_, starts_);
        if (options_.wait_for_chains) speculation_->waitForChains();
        uint64_t offset = 0;
        for (;;) {
            const meeting m = findMeeting(offset);
            if (m.worker >= 0) {
                walk_end join;
                if (follow(m, offset, state, join)) {
                    speculation_->stop();
                    return join;
                }
            }
            // On to the next multiple of check_every releases, where the observer may be told.
            const int64_t releases = check_every - counted_.releases % check_every;
            walk_end end = walker_.walk(state, walk_until::join, walk_progress{nullptr, {}, nullptr, &hits_, releases});
            add(stats_, end.stats);
            offset += drawsOf(end.counted);
            state = end.state;
            if (options_.recheck && advanceState(base_, offset) != state)
                throw speculation_mismatch("a segment's draws do not account for its state");
            if (end.outcome == walk_outcome::joined) {
                speculation_->stop();
                return end;
            }
            counted_ += end.counted;
            if (reporter_.due(counted_.steps)) reporter_.tell(counted_);
        }
    }

    // The worker whose chain has a release at offset, the committer's next release, and of those
    // the one that has got farthest.
    meeting findMeeting(uint64_t offset) {
        meeting best;
        uint64_t best_frontier = 0;
        for (int k = 0; k < speculation_->workers(); ++k) {
            const speculative_chain& chain = speculation_->chain(k);
            if (chain.start() > offset) break;  // starts grow with k
            const size_t n = chain.published();
            size_t& cursor = cursors_[static_cast<size_t>(k)];
            while (cursor < n && chain.end(cursor) < offset) ++cursor;
            int64_t after = 0;
            if (chain.start() == offset)
                after = -1;
            else if (cursor < n && (chain.end(cursor) == offset || options_.take_unmet_chains))
                after = static_cast<int64_t>(cursor);
            else
                continue;
            const uint64_t frontier = n > 0 ? chain.end(n - 1) : chain.start();
            if (best.worker < 0 || frontier > best_frontier) {
                best = meeting{k, after};
                best_frontier = frontier;
            }
        }
        return best;
    }

    // Takes the segments of the worker's chain after the meeting, as far as they are published,
    // and its join when the chain has reached one: then true, with the join's segment in join.
    bool follow(const meeting& m, uint64_t& offset, uint64_t& state, walk_end& join) {
        speculative_chain& chain = speculation_->chain(m.worker);
        const bool joined = chain.joined();  // first: once it is set, no more segments come
        const int64_t last = static_cast<int64_t>(chain.published()) - 1;
        if (last > m.after) {
            if (options_.recheck) recheckSegments(chain, m.after, last, offset, state);
            const uint64_t from = offset;
            const walk_counters before = counted_;
            auto at = [&](int64_t r) {  // the totals after segment r of the chain
                walk_counters c = before;
                const int64_t segments = r - m.after;
                c.releases += segments;
                c.kills += segments;
                c.steps += static_cast<int64_t>((chain.end(static_cast<size_t>(r)) - from) / 2) - segments;
                c.crowded_kills += chain.crowdedUpTo(static_cast<size_t>(r)) -
                                   (m.after >= 0 ? chain.crowdedUpTo(static_cast<size_t>(m.after)) : 0);
                return c;
            };
            // The observer hears of the walk where the committer's own walk would have told it:
            // at the first kill that ends a multiple of check_every releases once a report is due.
            for (int64_t lo = m.after + 1; lo <= last && reporter_.due(at(last).steps);) {
                int64_t hi = last;
                while (lo < hi) {
                    const int64_t mid = lo + (hi - lo) / 2;
                    if (reporter_.due(at(mid).steps)) hi = mid; else lo = mid + 1;
                }
                lo += (check_every - at(lo).releases % check_every) % check_every;
                if (lo > last) break;
                reporter_.tell(at(lo));
                ++lo;
            }
            taken_ += chain.end(static_cast<size_t>(last)) - from;
            counted_ = at(last);
            offset = chain.end(static_cast<size_t>(last));
            state = advanceState(base_, offset);
        }
        const uint64_t join_start = last >= 0 ? chain.end(static_cast<size_t>(last)) : chain.start();
        if (!joined || offset != join_start) return false;
        if (options_.recheck) recheckJoin(chain.join(), state);
        join = std::move(chain.join());
        taken_ += drawsOf(join.counted);
        return true;
    }

    void recheckSegments(const speculative_chain& chain, int64_t after, int64_t last, uint64_t offset,
                         uint64_t state) {
        const uint32_t crowded_before = after >= 0 ? chain.crowdedUpTo(static_cast<size_t>(after)) : 0;
        uint32_t crowded = 0;
        for (int64_t r = after + 1; r <= last; ++r) {
            walk_end end = walker_.walk(state, walk_until::end_of_release, walk_progress{nullptr, {}, nullptr, &hits_});
            offset += drawsOf(end.counted);
            state = end.state;
            crowded += static_cast<uint32_t>(end.counted.crowded_kills);
            if (end.outcome != walk_outcome::killed || offset != chain.end(static_cast<size_t>(r)) ||
                crowded != chain.crowdedUpTo(static_cast<size_t>(r)) - crowded_before)
                throw speculation_mismatch("a taken segment differs from the committer's own walk, after " +
                                           std::to_string(joins_.count()) + " joins");
        }
    }

    void recheckJoin(const walk_end& taken, uint64_t state) {
        walk_end own = walker_.walk(state, walk_until::end_of_release, walk_progress{nullptr, {}, nullptr, &hits_});
        bool same = own.outcome == walk_outcome::joined && own.state == taken.state &&
                    sameBits(own.position, taken.position) && own.counted.steps == taken.counted.steps &&
                    own.counted.releases == taken.counted.releases && own.counted.kills == taken.counted.kills &&
                    own.adjacent != nullptr && taken.adjacent != nullptr &&
                    own.adjacent->size == taken.adjacent->size;
        if (same) {
            LListIter<particle> a(*own.adjacent), b(*taken.adjacent);
            for (; same && !a.atEnd(); a.step(), b.step()) same = sameBits(a.item(), b.item());
        }
        if (!same)
            throw speculation_mismatch("a taken join differs from the committer's own walk, after " +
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
    walk_counters counted_;
    walk_stats stats_;
    std::vector<int32_t> hits_;
    std::unique_ptr<speculation> speculation_;  // after walker_: its threads end before the walk goes
    std::vector<uint64_t> starts_;
    std::vector<size_t> cursors_;
    uint64_t base_ = 0;
    uint64_t taken_ = 0;
    int64_t versions_ = 0;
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
    return cores == 0 ? 1 : static_cast<int>(cores);
}

void constructOnThreads(int requested, const settings& s, LList<particle>& cluster, LList<drawrule>& rules,
                        povout& scene, std::FILE* console) {
    const int threads = threadsFor(requested);
    if (threads <= 1) return constructIndexed(s, cluster, rules, scene, console);
    parallel_options options;
    options.threads = threads;
    constructParallel(s, cluster, rules, scene, console, options);
}

}  // namespace dla
