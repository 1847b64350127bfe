#include "walker.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "drawrules.h"
#include "geometry.h"
#include "random.h"

namespace dla {

void writeCountLine(std::FILE* console, int32_t count) {
    if (console == nullptr) return;
    errno = 0;
    if (std::fprintf(console, "%d\n", count) < 0 || std::fflush(console) != 0) {
        const int error = errno;
        std::clearerr(console);
        throw console_write_error(error != 0 ? std::strerror(error) : "the write failed");
    }
}

void construct(const settings& s, LList<particle>& cluster, LList<drawrule>& rules, povout& scene,
               std::FILE* console, run_observer* observer) {
    const int32_t grad = s.grad;
    const int32_t release_modulus = releaseModulus(grad);
    const double step_width = stepWidth(grad, s.max_turn);
    const int32_t step_modulus = static_cast<int32_t>(step_width);

    int32_t counter = 0;
    int32_t max_rad = 0;
    walk_counters totals;
    int64_t next_report = walking_report_steps;
    while (counter < s.num_particles) {
        // Both distances follow max_rad, which changes only when a glider joins.
        const double release_distance = releaseDistance(max_rad, s);
        const double kill_distance = killDistance(max_rad, s);

        bool crowded = false;
        // Separate statements: a is always drawn before b.
        float a = releaseAngle(dla::rand(), release_modulus, grad);
        float b = releaseAngle(dla::rand(), release_modulus, grad);
        particle glider = releasePoint(a, b, release_distance);
        ++totals.releases;

        LList<particle>* adjacent = nullptr;
        for (;;) {
            adjacent = getAdja(cluster, glider, s.min_adja, s.max_adja, s.threshold, crowded);
            // A list ends the walk where the glider stands, even at a release point beyond the
            // kill distance: the list was found for exactly that position.
            if (adjacent != nullptr) break;
            a = stepAngle(dla::rand(), step_modulus, step_width, grad);
            b = stepAngle(dla::rand(), step_modulus, step_width, grad);
            stepGlider(glider, a, b, s.velocity);
            ++totals.steps;
            if (isKilled(glider, kill_distance, crowded)) {
                ++totals.kills;
                if (crowded) ++totals.crowded_kills;
                ++totals.releases;
                crowded = false;
                a = releaseAngle(dla::rand(), release_modulus, grad);
                b = releaseAngle(dla::rand(), release_modulus, grad);
                glider = releasePoint(a, b, release_distance);
            }
            if (observer != nullptr && totals.steps >= next_report) {
                observer->walking(totals);
                next_report = totals.steps + walking_report_steps;
            }
        }

        cluster.insert(glider, false);
        // Seeds never count towards the radius: only joined gliders raise it.
        max_rad = raisedRadius(max_rad, disto(glider));
        ++counter;
        // Owned from here, so that a failed write that leaves the loop still releases it.
        const std::unique_ptr<LList<particle>> owned(adjacent);
        writeCountLine(console, counter);
        applyRules(scene, rules, *owned, glider);
        if (observer != nullptr) observer->joined(counter, glider, *owned, totals);
    }
}

}  // namespace dla
