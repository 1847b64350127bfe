// Whole indexed runs held against plain ones: the program, and both loops in this process.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "indexed_walker.h"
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

using dla_test::PrintTo;

// Whole runs of both programs must agree byte for byte.
struct run_case {
    const char* name;
    const char* file;
};

class WholeRun : public ::testing::TestWithParam<run_case> {};

TEST_P(WholeRun, IndexedProgramWritesWhatThePlainOneWrites) {
    dla_test::scratch_dir plain_dir, fast_dir;
    for (auto* dir : {&plain_dir, &fast_dir}) dla_test::writeAll(*dir / "run.dla", GetParam().file);
    const auto plain = dla_test::runProgram(DLA_PLAIN_BINARY, {"run.dla"}, plain_dir.path);
    const auto fast = dla_test::runProgram(DLA_BINARY, {"run.dla"}, fast_dir.path);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(fast.status, plain.status);
    EXPECT_EQ(fast.out, plain.out);
    EXPECT_EQ(fast.err, plain.err);
    const std::string plain_scene = dla_test::readAll(plain_dir / "output.pov");
    EXPECT_GT(plain_scene.size(), 100u);
    EXPECT_EQ(dla_test::readAll(fast_dir / "output.pov"), plain_scene);
}

const run_case whole_runs[] = {
    {"Defaults", "randomize 1 do 300 seed 0 0 0 rule 1 s 0.5 0 pigment{color_Red}"},
    {"TwoToThree",
     "randomize 7 do 250 minadja 1 maxadja 3 seed 0 0 0 rule 1 c 0.2 0 1 x rule 2 t 0 0 1 2 y "
     "rule 3 s 0.3 0 z"},
    {"WideBand", "randomize 3 do 200 threshold 0.4 velocity 0.8 maxadja 2 seed 0 0 0 rule 1 s 0.5 0 a"},
    {"ThresholdAboveOne", "randomize 5 do 150 threshold 1.2 maxadja 4 seed 0 0 0 rule 2 c 0.1 1 2 b rule 1 s 1 0 c"},
    {"SmallTurn", "randomize 11 do 200 turn 0.5 seed 0 0 0 rule 1 s 0.5 0 d"},
    {"RowOfSeeds",
     "randomize 13 do 200 minadja 2 maxadja 2 seed 0 0 0 seed 1 0 0 seed 2 0 0 seed 3 0 0 "
     "rule 2 t 0 0 1 2 e"},
    {"FarSeedsAndOffsets",
     "randomize 17 do 120 releaseoffset 5 killoffset 9 velocity 1.5 seed 0 0 3 seed 20 0 0 rule 1 s 0.5 0 f"},
    {"LongSteps", "randomize 19 do 150 velocity 3 turn 3 seed 0 0 0 rule 1 c 0.3 0 1 g"},
    {"HugeTurnUntabulated", "randomize 23 do 60 turn 100 seed 0 0 0 rule 1 s 0.5 0 h"},
};

INSTANTIATE_TEST_SUITE_P(Files, WholeRun, ::testing::ValuesIn(whole_runs), dla_test::case_name{});

// The totals each join is told with, in order.
struct join_totals : dla::run_observer {
    std::vector<dla::walk_counters> seen;
    void joined(int32_t, particle, LList<particle>&, const dla::walk_counters& totals) override {
        seen.push_back(totals);
    }
};

// Both construction loops in this process on random settings: identical console and scene bytes,
// and identical walk totals at every join.
TEST(IndexedWalk, MatchesPlainWalkOnRandomSettings) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    dla_test::scratch_dir dir;
    for (int trial = 0; trial < 24; ++trial) {
        dla::settings s;
        s.num_particles = 20 + static_cast<int>(rng() % 40);
        s.threshold = 0.02f + 1.4f * unit(rng) * unit(rng);
        s.velocity = 0.2f + 2.5f * unit(rng);
        s.max_turn = trial % 4 == 0 ? 6.28f : 0.2f + 6.0f * unit(rng);
        s.min_adja = 1 + static_cast<int>(rng() % 2);
        s.max_adja = s.min_adja + static_cast<int>(rng() % 3);
        s.release_radius = 1.5f + 4 * unit(rng);
        s.kill_offset = s.release_radius + 1.5f + 6 * unit(rng);
        s.randomseed = 1 + static_cast<int>(rng() % 100000);
        dla::applyDefaults(s);
        std::vector<particle> seeds;
        const int seed_count = s.min_adja + static_cast<int>(rng() % 3);
        for (int i = 0; i < seed_count; ++i)
            seeds.emplace_back(static_cast<float>(i) * 0.9f * unit(rng), unit(rng) - 0.5f, 0.0f);

        std::string console[2], scene[2];
        join_totals totals[2];
        for (int path = 0; path < 2; ++path) {
            LList<particle> cluster;
            LList<dla::drawrule> rules;
            dla_test::startRun(seeds, s.min_adja, cluster, rules);
            const auto scene_path = dir / ("scene" + std::to_string(path) + ".pov");
            const dla_test::console_capture out;
            {
                dla::povout writer(scene_path.c_str());
                dla::srand(static_cast<uint32_t>(s.randomseed));
                dla_test::join_writers writers(writer, rules, out.file(), &totals[path]);
                if (path == 0)
                    dla::construct(dla::setUpWalk(s).params, dla::random_state, cluster, writers);
                else
                    dla::constructIndexed(dla::setUpWalk(s).params, dla::random_state, cluster, writers);
            }
            console[path] = out.text();
            scene[path] = dla_test::readAll(scene_path);
        }
        ASSERT_EQ(console[1], console[0]) << "trial " << trial;
        ASSERT_EQ(scene[1], scene[0]) << "trial " << trial;
        ASSERT_EQ(console[0], dla_test::expectedConsole(s.num_particles).substr(41)) << "trial " << trial;
        ASSERT_EQ(totals[0].seen.size(), static_cast<size_t>(s.num_particles));
        ASSERT_EQ(totals[1].seen.size(), totals[0].seen.size());
        for (size_t i = 0; i < totals[0].seen.size(); ++i) {
            const dla::walk_counters &plain = totals[0].seen[i], &fast = totals[1].seen[i];
            ASSERT_EQ(fast.steps, plain.steps) << "trial " << trial << " join " << i;
            ASSERT_EQ(fast.releases, plain.releases) << "trial " << trial << " join " << i;
            ASSERT_EQ(fast.kills, plain.kills) << "trial " << trial << " join " << i;
            ASSERT_EQ(fast.crowded_kills, plain.crowded_kills) << "trial " << trial << " join " << i;
        }
    }
}

}  // namespace

namespace {

// The steps at each report of a long walk and at each join.
struct walk_reports : dla::run_observer {
    std::vector<int64_t> reports, joins;
    void walking(const dla::walk_counters& totals) override { reports.push_back(totals.steps); }
    void joined(int32_t, particle, LList<particle>&, const dla::walk_counters& totals) override {
        joins.push_back(totals.steps);
    }
};

// A run of many million steps tells of its walk every walking_report_steps steps, to the step:
// a free walk pauses where a report falls due.
TEST(IndexedWalk, TellsOfTheWalkEveryReportSteps) {
    dla::settings s;
    s.num_particles = 3000;
    s.randomseed = 1;
    dla::applyDefaults(s);
    LList<particle> cluster;
    cluster.insert(particle(0, 0, 0), false);
    LList<dla::drawrule> rules;
    dla_test::scratch_dir dir;
    walk_reports seen;
    {
        dla::povout scene((dir / "scene.pov").c_str());
        dla::srand(1);
        dla_test::join_writers writers(scene, rules, nullptr, &seen);
        dla::constructIndexed(dla::setUpWalk(s).params, dla::random_state, cluster, writers);
    }
    constexpr int64_t every = dla::walking_report_steps;
    ASSERT_GE(seen.joins.back(), 8 * every) << "a run too short to show the reports";
    ASSERT_GE(seen.reports.size(), 8u);
    int64_t last = 0;
    size_t next_join = 0;
    for (const int64_t steps : seen.reports) {
        // No join in between came later than a report was due.
        for (; next_join < seen.joins.size() && seen.joins[next_join] <= steps; ++next_join)
            EXPECT_LE(seen.joins[next_join] - last, every);
        EXPECT_EQ(steps - last, every);
        last = steps;
    }
    EXPECT_LE(seen.joins.back() - last, every);
}

// Ends a construction at its second report of the walk.
struct two_reports : dla::run_observer {
    struct enough {};
    std::vector<dla::walk_counters> seen;
    void walking(const dla::walk_counters& totals) override {
        seen.push_back(totals);
        if (seen.size() == 2) throw enough{};
    }
};

// Steps so small that a glider never leaves its first free ball: the indexed loop still tells of
// the walk, with the totals the plain loop tells at the same steps.
TEST(IndexedWalk, TellsOfAWalkThatNeverLeavesItsBall) {
    dla::settings s;
    s.num_particles = 1;
    s.velocity = 1.5e-8f;
    s.randomseed = 3;
    dla::applyDefaults(s);
    dla_test::scratch_dir dir;
    two_reports told[2];
    for (int path = 0; path < 2; ++path) {
        LList<particle> cluster;
        cluster.insert(particle(0, 0, 0), false);
        LList<dla::drawrule> rules;
        dla::povout scene((dir / "scene.pov").c_str());
        dla::srand(3);
        dla_test::join_writers writers(scene, rules, nullptr, &told[path]);
        try {
            if (path == 0)
                dla::construct(dla::setUpWalk(s).params, dla::random_state, cluster, writers);
            else
                dla::constructIndexed(dla::setUpWalk(s).params, dla::random_state, cluster, writers);
        } catch (const two_reports::enough&) {
        }
    }
    ASSERT_EQ(told[0].seen.size(), 2u);
    ASSERT_EQ(told[1].seen.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(told[1].seen[i].steps, static_cast<int64_t>(i + 1) * dla::walking_report_steps);
        EXPECT_EQ(told[1].seen[i].steps, told[0].seen[i].steps);
        EXPECT_EQ(told[1].seen[i].releases, told[0].seen[i].releases);
        EXPECT_EQ(told[1].seen[i].kills, told[0].seen[i].kills);
    }
}

}  // namespace
