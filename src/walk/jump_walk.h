// The jump model: the walk of indexed_walk, with the steps far from the cluster and from the kill
// distance replaced by first-passage jumps drawn from the continuum law (jump_law.h). Near the
// band and near the kill distance the glider takes the walk's own steps: releases, kills,
// crowded kills, the band and the adjacency query are those of the exact walk. Its clusters are
// the exact walk's in distribution only (docs/jumps.md), and the same seed gives the same bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "brick_field.h"
#include "cluster_index.h"
#include "distance_field.h"
#include "doomed_releases.h"
#include "free_passes.h"
#include "indexed_walk.h"
#include "jump_law.h"
#include "join_epilogue.h"
#include "llist.h"
#include "particle.h"
#include "run_observer.h"
#include "step_tables.h"
#include "walk_limits.h"
#include "walk_params.h"

namespace dla {

// How near is near: the settings the equivalence suite was run with (docs/jumps.md).
struct jump_settings {
    double band_steps = 4;  // own steps within this many longest steps of any particle's reach
    double kill_steps = 4;  // and of the kill distance
    double min_steps = 32;  // a jump stands for at least this many steps on average
};

// Wrong variants, for the tests that show the equivalence suite's power; a run never sets them.
struct jump_testing {
    bool drop_drift = false;    // the exit law without the step's drift
    double band_overreach = 0;  // when above 0, jumps reach this far past the distance bound, into the band
};

// What the jump model did, besides the walk's own totals.
struct jump_stats {
    int64_t jumps = 0;         // first-passage jumps
    int64_t jumped_steps = 0;  // the mean steps they stand for, counted among the run's steps
    walk_stats walk;           // passes, bounds, queries and kills as the exact walk counts them
};

class jump_walk {
public:
    jump_walk(const walk_params& p, LList<particle>& cluster, const jump_settings& model = {},
              const jump_testing& testing = {});

    // Walks a glider from state until it joins; reporter, when set, is told of the totals (those
    // of the walks before this one, and this one's so far) as the exact walk tells them.
    walk_end walk(uint64_t state, walk_reporter* reporter, const walk_counters& before, jump_stats& stats) const;
    // A glider has joined at p, and the cluster's radius is now max_rad.
    void recordJoin(particle p, int32_t max_rad);

    const jump_law& law() const { return law_; }
    // The smallest ball (radius in space) a jump is taken from.
    double smallestJump() const { return min_jump_; }

private:
    bool release(free_walk& w, walk_end& end) const;
    void coverFields();

    static constexpr double cover_slack = 4;  // beyond the cap, for a glider a few steps past it
    // The near bounds: cells 2 wide, capped at 12 in eighths, as the exact walk's fine grid starts.
    static constexpr double near_cell = 2, near_cap = 12, near_quantum = 1.0 / 8;

    const walk_params params_;
    const step_tables tables_;
    const table_stepper by_table_;
    const computed_stepper by_computing_;
    const double reach_;
    const jump_law law_;
    const jump_settings model_;
    const jump_testing testing_;
    double min_jump_;       // the smallest jump radius
    int32_t max_rad_ = 0;
    walk_limits limits_;
    cluster_index index_;
    brick_field field_;  // cells 2 wide near the cluster, however large it grows
    distance_field far_field_;
    doomed_releases doomed_;
};

// The construction loop of the jump model, on one thread: tells observer what the exact loops
// tell theirs, for the clusters the model grows.
void constructJumps(const walk_params& p, uint64_t& random, LList<particle>& cluster, run_observer& observer,
                    jump_stats* totals = nullptr, const jump_settings& model = {}, const jump_testing& testing = {});

}  // namespace dla
