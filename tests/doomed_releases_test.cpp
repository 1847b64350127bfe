// The doomed-release table against its rule, and its generation against its entries.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "doomed_releases.h"
#include "margins.h"
#include "step_tables.h"
#include "varfile.h"
#include "walk_limits.h"
#include "walk_setup.h"

namespace {

// As the cluster's outer radius grows and the radius steps up, every entry is the rule's answer
// for its remainder, and the generation moves exactly when some entry changed.
TEST(DoomedReleases, EntriesFollowTheRuleAndTheGenerationFollowsTheEntries) {
    dla::settings s;
    dla::applyDefaults(s);
    const dla::step_tables tables(s.grad, s.max_turn, s.velocity);
    dla::doomed_releases doomed(tables.releases);
    const double reach = 6.0;  // beyond the kill distance's lead over the radius, so the cluster counts
    std::vector<bool> before(tables.releases.size(), false);
    int moves = 0, stills = 0;
    for (int32_t max_rad : {0, 3, 10}) {
        const dla::walk_limits limits = dla::walkLimits(max_rad, dla::setUpWalk(s).params);
        for (double outer = max_rad; outer < max_rad + 1.0; outer += 0.125) {
            const uint32_t generation = doomed.generation();
            doomed.refresh(limits, outer, reach);
            const double limit = std::max(limits.certain_kill_distance + limits.longest_step, outer + reach);
            bool changed = false;
            for (uint32_t rb = 0; rb < tables.releases.size(); ++rb) {
                const double sb = tables.releases[rb].sine;
                const bool rule = dla::shrunk(limits.release_distance * std::sqrt(1.0 + sb * sb),
                                              dla::float_rounding.relative) > limit;
                ASSERT_EQ(doomed[rb], rule) << max_rad << " " << outer << " " << rb;
                changed = changed || rule != before[rb];
                before[rb] = rule;
            }
            EXPECT_EQ(doomed.generation() != generation, changed) << max_rad << " " << outer;
            ++(changed ? moves : stills);
        }
    }
    EXPECT_GT(moves, 2);
    EXPECT_GT(stills, 2);
}

}  // namespace
