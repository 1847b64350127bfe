// A glider's walk on the spatial index, as a thing that can be run from any point of the random
// stream: the same draws, steps, kills and join as the plain loop's walk from the same state on
// the same cluster, with most passes costing no query.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "cluster_index.h"
#include "distance_field.h"
#include "doomed_releases.h"
#include "join_epilogue.h"
#include "llist.h"
#include "particle.h"
#include "run_observer.h"
#include "walk_limits.h"
#include "walk_params.h"
#include "free_passes.h"
#include "step_tables.h"

namespace dla {

// What a walk cost, for the benchmarks.
struct walk_stats {
    int64_t passes = 0;   // passes of all walks: one query position and, unless it joins, one step
    int64_t bounds = 0;   // passes that had to look up a new distance bound
    int64_t queries = 0;  // passes that needed the exact adjacency query
    int64_t kills = 0;    // gliders killed and released again
};

inline walk_stats& operator+=(walk_stats& totals, const walk_stats& more) {
    totals.passes += more.passes;
    totals.bounds += more.bounds;
    totals.queries += more.queries;
    totals.kills += more.kills;
    return totals;
}

// How far a walk goes: on to the join, or to the end of its first release, by a join or a kill.
enum class walk_until : uint8_t { join, end_of_release };
enum class walk_outcome : uint8_t { joined, killed, stopped };

// Where a walk ended.
struct walk_end {
    uint64_t state = 0;  // the random state after the walk's last draw: where the next walk starts
    walk_outcome outcome = walk_outcome::joined;
    particle position;   // where the glider joined, or where the step that killed it ended
    std::unique_ptr<LList<particle>> adjacent;  // when joined, the particles it touches, oldest first
    walk_counters counted;  // this walk's steps, releases and kills
    walk_stats stats;
};

// Where a walk went, for a later check against particles that joined after it: each pass's
// position with the radius of the ball its free steps stayed in (0 for a pass that queried).
struct footprint_ball {
    float x, y, z, radius;
};

// Where a walk goes on without a release: a glider standing at position with the random state
// there, as a stopped walk ended (walk_end's state and position) or as a pass began.
struct resume_point {
    uint64_t state;
    particle position;
};

// Where a pass began: a walk that goes on from here (this state, the glider at x, y, z) takes
// the same passes as the walk that recorded it did from here.
struct pass_start {
    uint64_t state;
    int64_t steps;  // the steps the recording walk had taken before it
    float x, y, z;

    resume_point point() const { return {state, particle(x, y, z)}; }
};

struct footprint_pass {
    footprint_ball ball;
    pass_start start;
};

// The distances and the doomed table a walk keeps to, when they are not the walk's own: those of
// the radius a join not yet recorded will raise it to, for a walk ahead of that join.
struct walk_rules {
    const walk_limits* limits;
    const doomed_releases* doomed;
};

// What a walk is asked to do, by field name: how far it goes, what ends it early, who hears of
// it, and the scratch and the rules it uses. The defaults are the committer's plain walk to its join.
struct walk_request {
    walk_until until = walk_until::join;
    // The reporter, told of the totals of the walks before this one and of this one's so far.
    walk_reporter* reporter = nullptr;
    walk_counters before = {};
    // When set, the walk gives up (walk_outcome::stopped, nothing else meaningful) soon after it
    // turns true: a speculative walk that is no longer wanted.
    const std::atomic<bool>* stop = nullptr;
    // Scratch for the query's hits, kept by the caller so that short walks allocate nothing.
    std::vector<int32_t>* hits = nullptr;
    // When above 0, a walk to its join also ends, killed, at the kill of this many releases.
    int64_t max_releases = 0;
    // When set, every pass's footprint is added to it, with where the pass began.
    std::vector<footprint_pass>* footprint = nullptr;
    // The walk stops (walk_outcome::stopped) at the first pass it reaches after this many steps.
    int64_t max_steps = INT64_MAX;
    // When set, the walk keeps to these instead of its own.
    const walk_rules* rules = nullptr;
};

// The index over a cluster, the bound grids, the step tables and the limits that follow the
// cluster's radius, and the walk of one glider on them.
class indexed_walk {
public:
    // A walk with the parameters p on cluster, which holds the seeds, newest first.
    indexed_walk(const walk_params& p, LList<particle>& cluster);

    // Walks a glider from state on the cluster as it is: releases, steps and kills and releases
    // again until it joins (or, with walk_until::end_of_release, until its first release ends).
    // Reads the walk's members only, and touches no globals.
    walk_end walk(uint64_t state, walk_request request = {}) const;
    // The same walk going on from a glider that stands at from, with no release first.
    walk_end walk(const resume_point& from, walk_request request = {}) const;

    // Whether the release at state is a doomed one (its pass finds nothing and its one step goes
    // beyond the kill distance); when it is, state moves on past its four draws. The table is
    // the walk's own unless another is given.
    bool doomedRelease(uint64_t& state, const doomed_releases* table = nullptr) const;

    // The distances that follow radius max_rad, and a doomed table of one's own for them, brought
    // up to date with the cluster as it is: for walks ahead of a join that raises the radius.
    walk_limits limitsFor(int32_t max_rad) const { return walkLimits(max_rad, params_); }
    std::unique_ptr<doomed_releases> newDoomedTable() const {
        return std::make_unique<doomed_releases>(tables_.releases);
    }
    void refreshDoomed(doomed_releases& table, const walk_limits& limits) const {
        table.refresh(limits, index_.outerRadius(), reach_);
    }

    // Changes whenever the answers of doomedRelease() may have changed.
    uint32_t doomedGeneration() const { return doomed_.generation(); }

    // A glider has joined at p, and the cluster's radius is now max_rad.
    void recordJoin(particle p, int32_t max_rad);
    // Whether walks on other threads may go on while recordJoin(p, max_rad) runs: when the radius
    // stays and nothing has to move. They then see each new particle in the index, the bound
    // grids and the doomed table whole or not yet, and a walk that has not seen it everywhere is
    // one on the cluster before it, or one that went within its reach.
    bool canRecordBesideWalks(int32_t max_rad) const { return max_rad == max_rad_ && index_.hasRoom(); }

    const walk_limits& limits() const { return limits_; }
    const cluster_index& index() const { return index_; }

private:
    // The walk from state, of a glider standing at standing or, when that is null, released first.
    walk_end walkFrom(uint64_t state, const particle* standing, walk_request request) const;
    bool release(free_walk& w, walk_until until, int64_t limit, walk_end& end,
                 std::vector<footprint_pass>* footprint, const walk_rules& rules) const;
    // Where the walk ended, and the steps and passes it took.
    static walk_end finish(walk_end& end, const free_walk& w, walk_outcome outcome);

    const walk_params params_;
    const step_tables tables_;
    const table_stepper by_table_;
    const computed_stepper by_computing_;
    const double reach_;  // no particle farther than this from a glider can be a hit
    int32_t max_rad_ = 0;
    walk_limits limits_;
    cluster_index index_;
    // Bounds near the cluster, and coarser ones far into its voids.
    distance_field field_, far_field_;
    doomed_releases doomed_;
};

}  // namespace dla
