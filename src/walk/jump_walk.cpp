#include "jump_walk.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geometry.h"
#include "margins.h"
#include "random.h"
#include "step.h"

namespace dla {

jump_walk::jump_walk(const walk_params& p, LList<particle>& cluster, const jump_settings& model,
                     const jump_testing& testing)
    : params_(p),
      tables_(p.grad, p.max_turn, p.velocity),
      by_table_{tables_.steps.data(), tables_.step_mod},
      by_computing_{tables_.step_modulus, tables_.step_width, tables_.grad, p.velocity},
      reach_(hitReach(p.threshold)),
      law_(stepMoments(p.grad, p.max_turn, p.velocity), testing.drop_drift),
      model_(model),
      testing_(testing),
      min_jump_(law_.radiusForSteps(model.min_steps)),
      limits_(walkLimits(0, p)),
      index_(p.threshold),
      field_(near_cell, near_cap, near_quantum),
      far_field_(coarse_grid),
      doomed_(tables_.releases) {
    std::vector<particle> seeds;
    for (LListIter<particle> it(cluster); !it.atEnd(); it.step()) seeds.push_back(it.item());
    for (auto it = seeds.rbegin(); it != seeds.rend(); ++it) {
        index_.add(*it);
        far_field_.add(index_);
    }
    coverFields();  // the near bounds' first cover stamps every seed
    doomed_.refresh(limits_, index_.outerRadius(), reach_);
}

// A grid is looked at only where the glider is less than its cap from the cluster's outer
// radius, so it need cover no more than the cluster and its cap (and never more than the kill
// distance, where gliders go): a smaller cube keeps its cells finer as the cluster grows, and
// the bounds tighter near it. Outside its cube a grid bounds nothing (0), which is never wrong.
void jump_walk::coverFields() {
    const double outer = index_.outerRadius();
    const double whole = limits_.gridHalfSide();
    field_.cover(std::min(whole, outer + field_.cap() + cover_slack), index_);
    far_field_.cover(std::min(whole, outer + far_field_.cap() + cover_slack), index_);
}

void jump_walk::recordJoin(particle p, int32_t max_rad) {
    index_.add(p);
    far_field_.add(index_);
    if (max_rad != max_rad_) {
        max_rad_ = max_rad;
        limits_ = walkLimits(max_rad, params_);
    }
    coverFields();  // grows a cube only when the cluster has come near its edge
    field_.add(index_);  // after the cover: its bricks must hold the new particle's whole cap
    doomed_.refresh(limits_, index_.outerRadius(), reach_);
}

// A release, at the cost of its draws alone while it is doomed (as the exact walk takes it).
bool jump_walk::release(free_walk& w, walk_end& end) const {
    const double R = limits_.release_distance;
    for (;;) {
        const uint32_t ra = tables_.release_mod(static_cast<uint32_t>(nextRand(w.state)));
        const uint32_t rb = tables_.release_mod(static_cast<uint32_t>(nextRand(w.state)));
        ++end.counted.releases;
        if (doomed_[rb]) {
            nextRand(w.state);
            nextRand(w.state);
            ++w.passes;
            ++end.stats.kills;
            ++end.counted.kills;
            continue;
        }
        w.x = static_cast<float>(tables_.releases[ra].sine * R);
        w.y = static_cast<float>(tables_.releases[ra].cosine * R);
        w.z = static_cast<float>(tables_.releases[rb].sine * R);
        w.sum = sumOfSquares(w.x, w.y, w.z);
        return true;
    }
}

// The walk's own free steps in a ball of the radius given about the glider (see indexed_walk).
walk_end jump_walk::walk(uint64_t state, walk_reporter* reporter, const walk_counters& before,
                         jump_stats& stats) const {
    walk_end end;
    free_walk w{};
    w.state = state;
    release(w, end);
    std::vector<int32_t> hits;
    hits.reserve(64);
    const double kill_sum = limits_.kill_sum;
    const double band_margin = model_.band_steps * limits_.longest_step;
    const double kill_margin = model_.kill_steps * limits_.longest_step;
    // Where jumps are possible, the own free steps keep to a ball not much larger than the
    // smallest jump, so that a glider that has come away from the band or the kill distance is
    // soon looked at again; where they are not, to the whole free ball, as the exact walk does.
    const double own_ball = std::isfinite(min_jump_) ? min_jump_ + band_margin + kill_margin : INFINITY;
    int64_t jumped = 0;  // the steps this walk's jumps stand for
    auto finish = [&](walk_outcome outcome) {
        end.state = w.state;
        end.outcome = outcome;
        end.position = particle(w.x, w.y, w.z);
        const bool joined = outcome == walk_outcome::joined;
        end.counted.steps += w.passes + jumped - (joined ? 1 : 0);
        end.stats.passes += w.passes + (joined ? 1 : 0);
        stats.jumped_steps += jumped;
        stats.walk += end.stats;
        return std::move(end);
    };
    for (;;) {
        const double root = std::sqrt(w.sum);
        const double from_origin = widened(root, root_rounding);
        double lower = shrunk(root, root_rounding) - index_.outerRadius();
        ++end.stats.bounds;
        if (lower < far_field_.cap()) lower = std::max(lower, far_field_.bound(w.x, w.y, w.z));
        if (lower < field_.cap()) lower = std::max(lower, field_.bound(w.x, w.y, w.z));
        const int64_t steps_so_far = before.steps + end.counted.steps + w.passes + jumped;
        if (reporter != nullptr && reporter->due(steps_so_far)) {
            walk_counters so_far = before;
            so_far += end.counted;
            so_far.steps += w.passes + jumped;
            reporter->tell(so_far);
        }
        if (lower > reach_) {
            // The jump: a ball that keeps its margins to every particle's reach and to the kill
            // distance, and whose exit takes enough steps for the continuum law to hold.
            const double band_room =
                testing_.band_overreach > 0 ? lower + testing_.band_overreach : lower - reach_ - band_margin;
            const double room = std::min(band_room, limits_.safe_kill_distance - from_origin - kill_margin);
            if (room >= min_jump_) {
                const jump_exit to = law_.exit(w.state, w.x, w.y, w.z, room);
                w.x = static_cast<float>(to.x), w.y = static_cast<float>(to.y), w.z = static_cast<float>(to.z);
                w.sum = sumOfSquares(w.x, w.y, w.z);
                jumped += to.steps;
                ++stats.jumps;
                continue;
            }
            const int64_t before_due = reporter != nullptr ? reporter->stepsBeforeDue(steps_so_far) : INT64_MAX;
            walkFreeIn(w, tables_, by_table_, by_computing_, limits_, from_origin, std::min(lower - reach_, own_ball),
                       before_due);
            if (w.killed) {
                ++end.stats.kills;
                ++end.counted.kills;
                release(w, end);
            }
            continue;
        }
        ++end.stats.queries;
        ++w.passes;
        bool crowded = false;
        LList<particle>* adjacent = index_.getAdja(particle(w.x, w.y, w.z), params_.min_adja, params_.max_adja, crowded, hits);
        if (adjacent != nullptr) {
            end.adjacent.reset(adjacent);
            return finish(walk_outcome::joined);
        }
        stepOnce(w, tables_, by_table_, by_computing_);
        w.sum = sumOfSquares(w.x, w.y, w.z);
        if (w.sum >= kill_sum || crowded) {
            ++end.stats.kills;
            ++end.counted.kills;
            if (crowded) ++end.counted.crowded_kills;
            release(w, end);
        }
    }
}

void constructJumps(const walk_params& p, uint64_t& random, LList<particle>& cluster, run_observer& observer,
                    jump_stats* totals, const jump_settings& model, const jump_testing& testing) {
    jump_walk walker(p, cluster, model, testing);
    join_epilogue joins(cluster, observer);
    walk_reporter reporter(observer);
    walk_counters counted;
    jump_stats stats;
    uint64_t state = random;
    while (joins.count() < p.num_particles) {
        walk_end end = walker.walk(state, &reporter, counted, stats);
        state = end.state;
        counted += end.counted;
        joins.join(end.position, std::move(end.adjacent), counted);
        walker.recordJoin(end.position, joins.maxRad());
    }
    random = state;
    if (totals != nullptr) *totals = stats;
}

}  // namespace dla
