#include "indexed_walker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "cluster_index.h"
#include "drawrules.h"
#include "geometry.h"
#include "random.h"
#include "walk_tables.h"
#include "walker.h"

namespace dla {

namespace {

// The smallest sum of squares s for which float(sqrt(s)) > K, so that the kill test
// disto(glider) > K is exactly s >= threshold, with no square root.
double killThreshold(double K) {
    return smallestSumWhere([K](double s) { return floatRoot(s) > K; });
}

}  // namespace

void constructIndexed(const settings& s, LList<particle>& cluster, LList<drawrule>& rules,
                      povout& scene, std::FILE* console, walk_stats* totals, run_observer* observer) {
    walk_stats stats;
    walk_counters counted;
    int64_t next_report = walking_report_steps;
    const walk_tables tables(s.grad, s.max_turn, s.velocity);
    const int32_t grad = tables.grad;
    const int32_t step_modulus = tables.step_modulus;
    const double step_width = tables.step_width;
    const fast_modulus release_mod = tables.release_mod, step_mod = tables.step_mod;
    const std::vector<step_entry>& releases = tables.releases;
    const std::vector<step_entry>& steps = tables.steps;
    const bool tabulated_steps = !steps.empty();

    // Seeds join the index in the file's order, the reverse of the list's.
    cluster_index index(s.threshold);
    // Bounds near the cluster, and coarser ones far into its voids.
    distance_field field(2.0, 12.0, 1.0 / 8), far_field(8.0, 48.0, 1.0 / 4);
    {
        std::vector<particle> seeds;
        for (LListIter<particle> it(cluster); !it.atEnd(); it.step()) seeds.push_back(it.item());
        for (auto it = seeds.rbegin(); it != seeds.rend(); ++it) {
            index.add(*it);
            field.add(index);
            far_field.add(index);
        }
    }

    // No particle farther than this from a glider can be a hit, whatever the rounding.
    const double reach = (1.0 + static_cast<double>(s.threshold)) * (1.0 + 1e-5) + 1e-5;

    uint64_t state = random_state;
    int32_t max_rad = 0;
    double R = 0, kill_sum = 0, safe_kill_distance = 0, certain_kill_distance = 0, longest_step = 0;
    auto distancesChanged = [&] {
        R = releaseDistance(max_rad, s);
        kill_sum = killThreshold(killDistance(max_rad, s));
        // Within the first true distance from the origin the float distance cannot exceed K; beyond
        // the second it always does.
        safe_kill_distance = killDistance(max_rad, s) * (1.0 - 1e-6) - 1e-6;
        certain_kill_distance = killDistance(max_rad, s) * (1.0 + 1e-6) + 1e-6;
        // A step moves each coordinate by at most velocity (sin and cos are at most 1 and at
        // most sqrt 2 in all) plus the float rounding of coordinates no larger than the cube.
        longest_step = static_cast<double>(s.velocity) * std::sqrt(2.0) * (1.0 + 1e-9) +
                       1e-6 * (1.0 + R * std::sqrt(2.0) + killDistance(max_rad, s));
        const double half_side = std::max(R, killDistance(max_rad, s)) * (1.0 + 1e-6) + 2.0;
        field.cover(half_side, index);
        far_field.cover(half_side, index);
    };
    distancesChanged();

    // doomed[rb]: a release whose second remainder is rb lies so far out that its pass finds
    // nothing and its step is killed. Its true distance from the origin is at least
    // R sqrt(1 + sin^2 b) less the float rounding of its coordinates; it finds nothing beyond
    // the cluster's outer radius plus the reach, and one step cannot bring it within K.
    // Doomed or not is monotone in |sin b|, so the doomed remainders are a tail of the remainders
    // ordered by |sin b|: a change of R or of the limit only flips the entries between the old
    // and the new start of that tail.
    std::vector<uint8_t> doomed(releases.size(), 0);
    std::vector<uint32_t> by_sine(releases.size());
    for (uint32_t r = 0; r < by_sine.size(); ++r) by_sine[r] = r;
    std::stable_sort(by_sine.begin(), by_sine.end(), [&](uint32_t a, uint32_t b) {
        return std::fabs(releases[a].sine) < std::fabs(releases[b].sine);
    });
    size_t first_doomed = by_sine.size();
    auto refreshDoomed = [&] {
        const double limit = std::max(certain_kill_distance + longest_step, index.outerRadius() + reach);
        const auto tail = std::partition_point(by_sine.begin(), by_sine.end(), [&](uint32_t r) {
            const double sb = releases[r].sine;
            return !(R * std::sqrt(1.0 + sb * sb) * (1.0 - 1e-6) > limit);
        });
        const size_t first = static_cast<size_t>(tail - by_sine.begin());
        for (size_t i = first; i < first_doomed; ++i) doomed[by_sine[i]] = 1;
        for (size_t i = first_doomed; i < first; ++i) doomed[by_sine[i]] = 0;
        first_doomed = first;
    };
    const table_stepper by_table{steps.data(), step_mod};
    const computed_stepper by_computing{step_modulus, step_width, grad, s.velocity};
    // Free passes from the glider's position, which lies farther than lower from every particle.
    auto walkOn = [&](free_walk& w, double from_origin, double lower) {
        const double free_radius = lower - reach;
        const double inside = safe_kill_distance - from_origin;
        const bool no_kill_test = inside >= 0.5 * free_radius;
        const double radius = no_kill_test ? std::min(free_radius, inside) : free_radius;
        // Steps four at a time in a large ball, two at a time in a smaller one.
        const bool fours = radius - 3 * longest_step > 0.5 * radius;
        const free_ball ball =
            makeBall(w.x, w.y, w.z, radius, fours ? 4 : 2, longest_step, safe_kill_distance, kill_sum);
        if (!tabulated_steps)
            walkFree<true, 2>(w, by_computing, ball);
        else if (no_kill_test)
            fours ? walkFree<false, 4>(w, by_table, ball) : walkFree<false, 2>(w, by_table, ball);
        else
            fours ? walkFree<true, 4>(w, by_table, ball) : walkFree<true, 2>(w, by_table, ball);
    };
    auto stepOnce = [&](free_walk& w) {
        double x = w.x, y = w.y, z = w.z;
        if (tabulated_steps)
            by_table(w.state, x, y, z);
        else
            by_computing(w.state, x, y, z);
        w.x = static_cast<float>(x), w.y = static_cast<float>(y), w.z = static_cast<float>(z);
    };

    for (int32_t counter = 0; counter < s.num_particles;) {
        free_walk w{};
        w.state = state;
        // Most release points lie beyond the kill distance, and from most of those one step
        // cannot come back: the pass at the release point finds nothing, its step lands beyond K
        // whatever its angles, and the glider is released again. Whether a release is such a
        // doomed one depends on its second draw alone, through a table of remainders, so doomed
        // releases cost their four draws and nothing else.
        refreshDoomed();
        auto releaseGlider = [&] {
            for (;;) {
                const uint32_t ra = release_mod(static_cast<uint32_t>(nextRand(w.state)));
                const uint32_t rb = release_mod(static_cast<uint32_t>(nextRand(w.state)));
                ++counted.releases;
                if (doomed[rb]) {
                    nextRand(w.state);
                    nextRand(w.state);
                    ++w.passes;
                    ++stats.kills;
                    ++counted.kills;
                    continue;
                }
                w.x = static_cast<float>(releases[ra].sine * R);
                w.y = static_cast<float>(releases[ra].cosine * R);
                w.z = static_cast<float>(releases[rb].sine * R);
                w.sum = sumOfSquares(w.x, w.y, w.z);
                return;
            }
        };
        releaseGlider();
        LList<particle>* adjacent = nullptr;
        for (;;) {
            // The pass at the glider's position: first the cheapest bound on its distance to the
            // cluster, and passes with no query for as long as that bound allows.
            const double root = std::sqrt(w.sum);
            const double from_origin = root * (1.0 + 1e-12);
            double lower = root * (1.0 - 1e-12) - index.outerRadius();
            ++stats.bounds;
            // The coarse grid first: its cells near the cluster stay in cache, and where it
            // allows a ball as large as the fine grid could, the fine one is not read.
            if (lower < far_field.cap()) lower = std::max(lower, far_field.bound(w.x, w.y, w.z));
            if (lower < field.cap()) lower = std::max(lower, field.bound(w.x, w.y, w.z));
            // Every pass but the one that joins takes a step.
            if (observer != nullptr && counted.steps + w.passes >= next_report) {
                walk_counters so_far = counted;
                so_far.steps += w.passes;
                observer->walking(so_far);
                next_report = so_far.steps + walking_report_steps;
            }
            if (lower > reach) {
                walkOn(w, from_origin, lower);
                if (w.killed) {
                    ++stats.kills;
                    ++counted.kills;
                    releaseGlider();
                }
                continue;
            }
            ++stats.queries;
            ++w.passes;
            bool crowded = false;
            adjacent = index.getAdja(particle(w.x, w.y, w.z), s.min_adja, s.max_adja, s.threshold, crowded);
            if (adjacent != nullptr) break;
            stepOnce(w);
            w.sum = sumOfSquares(w.x, w.y, w.z);
            if (w.sum >= kill_sum || crowded) {
                ++stats.kills;
                ++counted.kills;
                if (crowded) ++counted.crowded_kills;
                releaseGlider();
            }
        }
        stats.passes += w.passes + 1;  // the pass that found the list
        counted.steps += w.passes - 1;
        state = w.state;
        const particle glider(w.x, w.y, w.z);

        cluster.insert(glider, false);
        index.add(glider);
        field.add(index);
        far_field.add(index);
        const int32_t raised = raisedRadius(max_rad, disto(glider));
        if (raised != max_rad) {
            max_rad = raised;
            distancesChanged();
        }
        ++counter;
        // Owned from here, so that a failed write that leaves the loop still releases it.
        const std::unique_ptr<LList<particle>> owned(adjacent);
        writeCountLine(console, counter);
        applyRules(scene, rules, *owned, glider);
        if (observer != nullptr) observer->joined(counter, glider, *owned, counted);
    }
    random_state = state;
    if (totals != nullptr) *totals = stats;
}

}  // namespace dla
