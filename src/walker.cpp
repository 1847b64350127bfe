#include "walker.h"

#include <memory>

#include "drawrules.h"
#include "geometry.h"
#include "random.h"

namespace dla {

void construct(const settings& s, LList<particle>& cluster, LList<drawrule>& rules, povout& scene,
               std::FILE* console) {
    const int32_t grad = s.grad;
    const int32_t release_modulus = releaseModulus(grad);
    const double step_width = stepWidth(grad, s.max_turn);
    const int32_t step_modulus = static_cast<int32_t>(step_width);

    int32_t counter = 0;
    int32_t max_rad = 0;
    while (counter < s.num_particles) {
        // Both distances follow max_rad, which changes only when a glider joins.
        const double release_distance = releaseDistance(max_rad, s);
        const double kill_distance = killDistance(max_rad, s);

        bool crowded = false;
        // Separate statements: a is always drawn before b.
        float a = releaseAngle(dla::rand(), release_modulus, grad);
        float b = releaseAngle(dla::rand(), release_modulus, grad);
        particle glider = releasePoint(a, b, release_distance);

        LList<particle>* adjacent = nullptr;
        for (;;) {
            adjacent = getAdja(cluster, glider, s.min_adja, s.max_adja, s.threshold, crowded);
            // A list ends the walk where the glider stands, even at a release point beyond the
            // kill distance: the list was found for exactly that position.
            if (adjacent != nullptr) break;
            a = stepAngle(dla::rand(), step_modulus, step_width, grad);
            b = stepAngle(dla::rand(), step_modulus, step_width, grad);
            stepGlider(glider, a, b, s.velocity);
            if (isKilled(glider, kill_distance, crowded)) {
                crowded = false;
                a = releaseAngle(dla::rand(), release_modulus, grad);
                b = releaseAngle(dla::rand(), release_modulus, grad);
                glider = releasePoint(a, b, release_distance);
            }
        }

        cluster.insert(glider, false);
        // Seeds never count towards the radius: only joined gliders raise it.
        const float reach = disto(glider);
        if (static_cast<double>(reach) > static_cast<double>(max_rad))
            max_rad = static_cast<int32_t>(reach);
        ++counter;
        std::fprintf(console, "%d\n", counter);
        std::fflush(console);
        // Owned from here, so that a failed scene write that leaves the loop still releases it.
        const std::unique_ptr<LList<particle>> owned(adjacent);
        applyRules(scene, rules, *owned, glider);
    }
}

}  // namespace dla
