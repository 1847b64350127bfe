#include "indexed_walk.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geometry.h"
#include "margins.h"
#include "random.h"
#include "step.h"

namespace dla {

namespace {
// Far from the cluster a free walk takes many thousands of steps in one ball; a worker told to
// stop should not go on for as long.
constexpr int64_t steps_between_stop_looks = 1024;
}  // namespace

indexed_walk::indexed_walk(const walk_params& p, LList<particle>& cluster)
    : params_(p),
      tables_(p.grad, p.max_turn, p.velocity),
      by_table_{tables_.steps.data(), tables_.step_mod},
      by_computing_{tables_.step_modulus, tables_.step_width, tables_.grad, p.velocity},
      reach_(hitReach(p.threshold)),
      limits_(walkLimits(0, p)),
      index_(p.threshold),
      field_(fine_grid),
      far_field_(coarse_grid),
      doomed_(tables_.releases) {
    // Seeds join the index in the file's order, the reverse of the list's.
    std::vector<particle> seeds;
    for (LListIter<particle> it(cluster); !it.atEnd(); it.step()) seeds.push_back(it.item());
    for (auto it = seeds.rbegin(); it != seeds.rend(); ++it) {
        index_.add(*it);
        field_.add(index_);
        far_field_.add(index_);
    }
    field_.cover(limits_.gridHalfSide(), index_);
    far_field_.cover(limits_.gridHalfSide(), index_);
    doomed_.refresh(limits_, index_.outerRadius(), reach_);
}

void indexed_walk::recordJoin(particle p, int32_t max_rad) {
    index_.add(p);
    field_.add(index_);
    far_field_.add(index_);
    if (max_rad != max_rad_) {
        max_rad_ = max_rad;
        limits_ = walkLimits(max_rad, params_);
        field_.cover(limits_.gridHalfSide(), index_);
        far_field_.cover(limits_.gridHalfSide(), index_);
    }
    doomed_.refresh(limits_, index_.outerRadius(), reach_);
}

// A release at the cost of its draws alone while it is doomed. False when a doomed release ended
// a walk that goes to the end of its first release (the glider stands where its step ended), or
// its limit of releases.
bool indexed_walk::release(free_walk& w, walk_until until, int64_t limit, walk_end& end,
                           std::vector<footprint_pass>* footprint, const walk_rules& rules) const {
    const double R = rules.limits->release_distance;
    const doomed_releases& doomed_table = *rules.doomed;
    for (;;) {
        const uint32_t ra = tables_.release_mod(static_cast<uint32_t>(nextRand(w.state)));
        const uint32_t rb = tables_.release_mod(static_cast<uint32_t>(nextRand(w.state)));
        ++end.counted.releases;
        const bool doomed = doomed_table[rb];
        if (doomed && until == walk_until::join) {
            nextRand(w.state);
            nextRand(w.state);
            ++w.passes;
            ++end.stats.kills;
            ++end.counted.kills;
            if (end.counted.releases >= limit) return false;
            continue;
        }
        w.x = static_cast<float>(tables_.releases[ra].sine * R);
        w.y = static_cast<float>(tables_.releases[ra].cosine * R);
        w.z = static_cast<float>(tables_.releases[rb].sine * R);
        if (doomed) {
            if (footprint != nullptr)
                footprint->push_back(footprint_pass{{w.x, w.y, w.z, 0.0f}, {w.state, w.passes, w.x, w.y, w.z}});
            // Its one step, taken only to say where the walk ended.
            stepOnce(w, tables_, by_table_, by_computing_);
            ++w.passes;
            ++end.stats.kills;
            ++end.counted.kills;
            return false;
        }
        w.sum = sumOfSquares(w.x, w.y, w.z);
        return true;
    }
}

bool indexed_walk::doomedRelease(uint64_t& state, const doomed_releases* table) const {
    uint64_t next = state;
    nextRand(next);
    const uint32_t rb = tables_.release_mod(static_cast<uint32_t>(nextRand(next)));
    if (!(table != nullptr ? *table : doomed_)[rb]) return false;
    nextRand(next);
    nextRand(next);
    state = next;
    return true;
}

walk_end indexed_walk::finish(walk_end& end, const free_walk& w, walk_outcome outcome) {
    end.state = w.state;
    end.outcome = outcome;
    end.position = particle(w.x, w.y, w.z);
    // Every pass but the one that joins takes a step.
    const bool joined = outcome == walk_outcome::joined;
    end.counted.steps += w.passes - (joined ? 1 : 0);
    end.stats.passes += w.passes + (joined ? 1 : 0);  // the pass that found the list, once more
    return std::move(end);
}

walk_end indexed_walk::walk(uint64_t state, walk_request request) const { return walkFrom(state, nullptr, request); }

walk_end indexed_walk::walk(const resume_point& from, walk_request request) const {
    return walkFrom(from.state, &from.position, request);
}

walk_end indexed_walk::walkFrom(uint64_t state, const particle* standing, walk_request request) const {
    const walk_until until = request.until;
    walk_end end;
    free_walk w{};
    w.state = state;
    const int64_t limit = request.max_releases > 0 ? request.max_releases : INT64_MAX;
    std::vector<footprint_pass>* const footprint = request.footprint;
    const walk_rules rules = request.rules != nullptr ? *request.rules : walk_rules{&limits_, &doomed_};
    const walk_limits& limits = *rules.limits;
    if (standing != nullptr) {
        w.x = standing->x, w.y = standing->y, w.z = standing->z;
        w.sum = sumOfSquares(w.x, w.y, w.z);
    } else if (!release(w, until, limit, end, footprint, rules)) {
        return finish(end, w, walk_outcome::killed);
    }
    std::vector<int32_t> own_hits;
    if (request.hits == nullptr) own_hits.reserve(64);
    std::vector<int32_t>& hits = request.hits != nullptr ? *request.hits : own_hits;
    const double kill_sum = limits.kill_sum;
    for (;;) {
        // The pass at the glider's position: first the cheapest bound on its distance to the
        // cluster, and passes with no query for as long as that bound allows.
        const double root = std::sqrt(w.sum);
        const double from_origin = widened(root, root_rounding);
        double lower = shrunk(root, root_rounding) - index_.outerRadius();
        ++end.stats.bounds;
        // The coarse grid first: its cells near the cluster stay in cache, and where it allows a
        // ball as large as the fine grid could, the fine one is not read.
        if (lower < far_field_.cap()) lower = std::max(lower, far_field_.bound(w.x, w.y, w.z));
        if (lower < field_.cap()) lower = std::max(lower, field_.bound(w.x, w.y, w.z));
        const int64_t steps_so_far = request.before.steps + end.counted.steps + w.passes;
        if (request.reporter != nullptr && request.reporter->due(steps_so_far)) {
            walk_counters so_far = request.before;
            so_far += end.counted;
            so_far.steps += w.passes;
            request.reporter->tell(so_far);
        }
        if ((request.stop != nullptr && request.stop->load(std::memory_order_relaxed)) || w.passes >= request.max_steps)
            return finish(end, w, walk_outcome::stopped);
        if (lower > reach_) {
            const float x = w.x, y = w.y, z = w.z;
            const uint64_t state_before = w.state;
            const int64_t passes_before = w.passes;
            // The free walk pauses where the next report falls due; the next pass goes on from there.
            const int64_t before_due =
                request.reporter != nullptr ? request.reporter->stepsBeforeDue(steps_so_far) : INT64_MAX;
            // A walk that may be told to stop looks at the flag at least this often.
            const int64_t before_look = request.stop != nullptr ? steps_between_stop_looks : INT64_MAX;
            const double radius =
                walkFreeIn(w, tables_, by_table_, by_computing_, limits, from_origin, lower - reach_,
                           std::min({before_due, before_look, request.max_steps - w.passes}));
            if (footprint != nullptr)
                footprint->push_back(
                    footprint_pass{{x, y, z, static_cast<float>(radius)}, {state_before, passes_before, x, y, z}});
            if (w.killed) {
                ++end.stats.kills;
                ++end.counted.kills;
                if (until == walk_until::end_of_release || end.counted.releases >= limit ||
                    !release(w, until, limit, end, footprint, rules))
                    return finish(end, w, walk_outcome::killed);
            }
            continue;
        }
        ++end.stats.queries;
        if (footprint != nullptr)
            footprint->push_back(footprint_pass{{w.x, w.y, w.z, 0.0f}, {w.state, w.passes, w.x, w.y, w.z}});
        ++w.passes;
        bool crowded = false;
        LList<particle>* adjacent =
            index_.getAdja(particle(w.x, w.y, w.z), params_.min_adja, params_.max_adja, crowded, hits);
        if (adjacent != nullptr) {
            end.adjacent.reset(adjacent);
            return finish(end, w, walk_outcome::joined);
        }
        stepOnce(w, tables_, by_table_, by_computing_);
        w.sum = sumOfSquares(w.x, w.y, w.z);
        if (w.sum >= kill_sum || crowded) {
            ++end.stats.kills;
            ++end.counted.kills;
            if (crowded) ++end.counted.crowded_kills;
            if (until == walk_until::end_of_release || end.counted.releases >= limit ||
                !release(w, until, limit, end, footprint, rules))
                return finish(end, w, walk_outcome::killed);
        }
    }
}

}  // namespace dla
