#include "walker.h"

#include <memory>

#include "geometry.h"
#include "join_epilogue.h"
#include "random.h"

namespace dla {

void construct(const walk_params& p, uint64_t& random, LList<particle>& cluster, run_observer& observer) {
    const int32_t grad = p.grad;
    const int32_t release_modulus = releaseModulus(grad);
    const double step_width = stepWidth(grad, p.max_turn);
    const int32_t step_modulus = static_cast<int32_t>(step_width);

    join_epilogue joins(cluster, observer);
    walk_reporter reporter(observer);
    walk_counters totals;
    while (joins.count() < p.num_particles) {
        // Both distances follow max_rad, which changes only when a glider joins.
        const double release_distance = releaseDistance(joins.maxRad(), p);
        const double kill_distance = killDistance(joins.maxRad(), p);

        bool crowded = false;
        // Separate statements: a is always drawn before b.
        float a = releaseAngle(nextRand(random), release_modulus, grad);
        float b = releaseAngle(nextRand(random), release_modulus, grad);
        particle glider = releasePoint(a, b, release_distance);
        ++totals.releases;

        LList<particle>* adjacent = nullptr;
        for (;;) {
            adjacent = getAdja(cluster, glider, p.min_adja, p.max_adja, p.threshold, crowded);
            // A list ends the walk where the glider stands, even at a release point beyond the
            // kill distance: the list was found for exactly that position.
            if (adjacent != nullptr) break;
            a = stepAngle(nextRand(random), step_modulus, step_width, grad);
            b = stepAngle(nextRand(random), step_modulus, step_width, grad);
            stepGlider(glider, a, b, p.velocity);
            ++totals.steps;
            if (isKilled(glider, kill_distance, crowded)) {
                ++totals.kills;
                if (crowded) ++totals.crowded_kills;
                ++totals.releases;
                crowded = false;
                a = releaseAngle(nextRand(random), release_modulus, grad);
                b = releaseAngle(nextRand(random), release_modulus, grad);
                glider = releasePoint(a, b, release_distance);
            }
            if (reporter.due(totals.steps)) reporter.tell(totals);
        }
        joins.join(glider, std::unique_ptr<LList<particle>>(adjacent), totals);
    }
}

}  // namespace dla
