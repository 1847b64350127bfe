// The indexed walk run from arbitrary random states, held against the plain loop from the same
// state on the same cluster.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "indexed_walk.h"
#include "llist.h"
#include "povout.h"
#include "random.h"
#include "run_observer.h"
#include "varfile.h"
#include "walker.h"
#include "test_support.h"
#include "walk_setup.h"

namespace {

using dla::LList;
using dla::particle;

using dla_test::sameBits;

// What the plain loop tells of its one join.
struct last_join : dla::run_observer {
    particle glider;
    std::vector<particle> adjacent;
    dla::walk_counters totals;
    void joined(int32_t, particle g, LList<particle>& a, const dla::walk_counters& t) override {
        glider = g, adjacent = dla_test::items(a), totals = t;
    }
};

void copyInto(const std::vector<particle>& newest_first, LList<particle>& list) {
    for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) list.insert(*it, false);
}

// The steps at each report of a walk.
struct reports : dla::run_observer {
    std::vector<int64_t> at;
    void walking(const dla::walk_counters& totals) override { at.push_back(totals.steps); }
};

// Random settings and a cluster grown on them by the plain loop, as seeds for the walks.
struct grown {
    dla::settings s;
    std::vector<particle> cluster;  // newest first, as the list holds it
};

grown growCluster(std::mt19937& rng, const dla_test::scratch_dir& dir) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    grown g;
    dla::settings& s = g.s;
    s.num_particles = 5 + static_cast<int>(rng() % 40);
    s.threshold = 0.02f + 1.2f * unit(rng) * unit(rng);
    s.velocity = 0.2f + 2.5f * unit(rng);
    s.max_turn = rng() % 5 == 0 ? 100.0f : 0.2f + 6.0f * unit(rng);  // 100: steps not tabulated
    s.min_adja = 1 + static_cast<int>(rng() % 2);
    s.max_adja = s.min_adja + static_cast<int>(rng() % 3);
    s.release_radius = 1.5f + 4 * unit(rng);
    s.kill_offset = 1.5f + 6 * unit(rng);
    s.randomseed = 1;
    dla::applyDefaults(s);
    LList<particle> cluster;
    for (int i = 0; i < s.min_adja + 1; ++i) cluster.insert(particle(0.9f * static_cast<float>(i), 0, 0), false);
    LList<dla::drawrule> rules;
    dla::povout scene((dir / "grow.pov").c_str());
    dla::srand(static_cast<uint32_t>(rng()));
    dla_test::join_writers writers(scene, rules, nullptr);
    dla::construct(dla::setUpWalk(s).params, dla::random_state, cluster, writers);
    g.cluster = dla_test::items(cluster);
    return g;
}

TEST(IndexedWalk, FromAnyStateJoinsWhereThePlainLoopJoins) {
    std::mt19937 rng(77);
    std::mt19937_64 states(78);
    dla_test::scratch_dir dir;
    int walks = 0, with_kills = 0;
    for (int trial = 0; trial < 12; ++trial) {
        grown g = growCluster(rng, dir);
        dla::settings one = g.s;
        one.num_particles = 1;
        LList<particle> seeds;
        copyInto(g.cluster, seeds);
        const dla::indexed_walk walk(dla::setUpWalk(one).params, seeds);
        for (int k = 0; k < 8; ++k, ++walks) {
            const uint64_t start = states();
            LList<particle> cluster;
            copyInto(g.cluster, cluster);
            LList<dla::drawrule> rules;
            last_join plain;
            {
                dla::povout scene((dir / "one.pov").c_str());
                dla::random_state = start;
                dla_test::join_writers writers(scene, rules, nullptr, &plain);
                dla::construct(dla::setUpWalk(one).params, dla::random_state, cluster, writers);
            }
            const dla::walk_end end = walk.walk(start);
            ASSERT_EQ(end.outcome, dla::walk_outcome::joined);
            ASSERT_EQ(end.state, dla::random_state) << trial << " " << k;
            ASSERT_TRUE(sameBits(end.position, plain.glider)) << trial << " " << k;
            ASSERT_NE(end.adjacent, nullptr);
            const auto adjacent = dla_test::items(*end.adjacent);
            ASSERT_EQ(adjacent.size(), plain.adjacent.size());
            for (size_t i = 0; i < adjacent.size(); ++i) ASSERT_TRUE(sameBits(adjacent[i], plain.adjacent[i]));
            EXPECT_EQ(end.counted.steps, plain.totals.steps);
            EXPECT_EQ(end.counted.releases, plain.totals.releases);
            EXPECT_EQ(end.counted.kills, plain.totals.kills);
            EXPECT_EQ(end.counted.crowded_kills, plain.totals.crowded_kills);
            with_kills += plain.totals.kills > 0;

            // The walk read nothing it changed: run again from the same state, the same end.
            const dla::walk_end again = walk.walk(start);
            EXPECT_EQ(again.state, end.state);
            EXPECT_TRUE(sameBits(again.position, end.position));

            // A report due partway: told on the step it falls due, even inside a free walk, and
            // the walk goes on to the same end.
            if (end.counted.steps == 0) continue;
            reports told;
            dla::walk_reporter reporter(told);
            dla::walk_counters before;
            before.steps = dla::walking_report_steps - static_cast<int64_t>(states() % end.counted.steps);
            const dla::walk_end paused = walk.walk(start, {.reporter = &reporter, .before = before});
            EXPECT_EQ(paused.state, end.state);
            EXPECT_TRUE(sameBits(paused.position, end.position));
            EXPECT_EQ(paused.counted.steps, end.counted.steps);
            ASSERT_EQ(told.at.size(), 1u);
            EXPECT_EQ(told.at[0], dla::walking_report_steps) << trial << " " << k;
        }
    }
    EXPECT_GT(with_kills, walks / 4) << "too few walks were killed on their way";
}

// A walk to the join is the same as walks to the end of each release, one after the other.
TEST(IndexedWalk, ReleaseByReleaseEndsWhereTheWholeWalkEnds) {
    std::mt19937 rng(91);
    std::mt19937_64 states(92);
    dla_test::scratch_dir dir;
    int kills_seen = 0;
    for (int trial = 0; trial < 12; ++trial) {
        grown g = growCluster(rng, dir);
        LList<particle> seeds;
        copyInto(g.cluster, seeds);
        const dla::indexed_walk walk(dla::setUpWalk(g.s).params, seeds);
        for (int k = 0; k < 8; ++k) {
            const uint64_t start = states();
            const dla::walk_end whole = walk.walk(start);
            dla::walk_counters summed;
            dla::walk_end part;
            uint64_t state = start;
            do {
                part = walk.walk(state, {.until = dla::walk_until::end_of_release});
                summed += part.counted;
                ASSERT_EQ(part.counted.releases, 1);
                if (part.outcome == dla::walk_outcome::killed) {
                    ASSERT_EQ(part.adjacent, nullptr);
                    ASSERT_EQ(part.counted.kills, 1);
                    // Killed beyond the kill distance, or crowded.
                    EXPECT_TRUE(dla::disto(part.position) > walk.limits().kill_distance ||
                                part.counted.crowded_kills == 1);
                    ++kills_seen;
                }
                state = part.state;
            } while (part.outcome == dla::walk_outcome::killed);
            ASSERT_EQ(part.state, whole.state);
            ASSERT_TRUE(sameBits(part.position, whole.position));
            EXPECT_EQ(summed.steps, whole.counted.steps);
            EXPECT_EQ(summed.releases, whole.counted.releases);
            EXPECT_EQ(summed.kills, whole.counted.kills);
            EXPECT_EQ(summed.crowded_kills, whole.counted.crowded_kills);
        }
    }
    EXPECT_GT(kills_seen, 50);
}

}  // namespace
