// The jump model as a run uses it: the same bytes from the same seed, jumps where there is room
// for them and none where there is not, and the command line's --model.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "geometry.h"
#include "jump_walk.h"
#include "povout.h"
#include "random.h"
#include "run_observer.h"
#include "varfile.h"
#include "test_support.h"
#include "walk_setup.h"

namespace {

using dla::LList;
using dla::particle;
using dla_test::PrintTo;

struct jump_case {
    const char* name;
    float turn, threshold, velocity, kill_offset;
    int min_adja, max_adja, seeds;
    int particles;
    bool jumps;  // whether the model finds room to jump
};

// What an in-process run of the model wrote, and what it did.
struct jump_run {
    std::string console, scene;
    dla::jump_stats stats;
    std::vector<dla::walk_counters> totals;  // at each join
};

struct join_totals : dla::run_observer {
    std::vector<dla::walk_counters> seen;
    void joined(int32_t, particle, LList<particle>&, const dla::walk_counters& t) override { seen.push_back(t); }
};

jump_run runJumps(const jump_case& c, uint32_t seed) {
    dla::settings s;
    s.num_particles = c.particles;
    s.max_turn = c.turn;
    s.threshold = c.threshold;
    s.velocity = c.velocity;
    s.kill_offset = c.kill_offset;
    s.min_adja = c.min_adja;
    s.max_adja = c.max_adja;
    dla::applyDefaults(s);
    std::vector<particle> seeds;
    for (int i = 0; i < c.seeds; ++i) seeds.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
    LList<particle> cluster;
    LList<dla::drawrule> rules;
    dla_test::startRun(seeds, c.min_adja, cluster, rules);
    const dla_test::scratch_dir dir;
    const dla_test::console_capture out;
    jump_run r;
    join_totals seen;
    {
        dla::povout scene((dir / "s.pov").c_str());
        dla::srand(seed);
        dla_test::join_writers writers(scene, rules, out.file(), &seen);
        dla::constructJumps(dla::setUpWalk(s).params, dla::random_state, cluster, writers, &r.stats);
    }
    r.console = out.text();
    r.scene = dla_test::readAll(dir / "s.pov");
    r.totals = seen.seen;
    return r;
}

const jump_case cases[] = {
    {"Classic", 6.2832f, 0.36f, 0.5f, 100, 1, 1000, 1, 400, true},
    // killoffset 2: the kill distance is too near a cluster this small to leave room for a jump.
    {"Defaults", 6.28f, 0.05f, 0.5f, 2, 1, 1, 1, 300, false},
    {"Drift", 3.0f, 0.36f, 0.5f, 100, 1, 1000, 1, 300, true},
    // Drift of 26 standard deviations a step: no ball is crossed in enough steps to jump.
    {"StrongDrift", 1.0f, 0.36f, 0.5f, 100, 1, 1000, 1, 200, false},
    {"MinadjaTwo", 6.2832f, 0.36f, 0.5f, 20, 2, 3, 4, 200, true},
    {"Untabulated", 100.0f, 0.2f, 0.5f, 30, 1, 1, 1, 100, true},
};

class JumpRun : public ::testing::TestWithParam<jump_case> {};

// The same seed, the same bytes and totals; another seed, another cluster. Jumps where the
// case has room for them, and the totals grow join by join.
TEST_P(JumpRun, ReproducibleFromTheSeed) {
    const jump_case& c = GetParam();
    const jump_run a = runJumps(c, 5), b = runJumps(c, 5), other = runJumps(c, 6);
    EXPECT_EQ(a.console, dla_test::expectedConsole(c.particles).substr(41));
    EXPECT_GT(a.scene.size(), 100u);
    EXPECT_EQ(b.scene, a.scene);
    EXPECT_EQ(b.console, a.console);
    EXPECT_NE(other.scene, a.scene);
    EXPECT_EQ(b.stats.jumps, a.stats.jumps);
    EXPECT_EQ(b.stats.jumped_steps, a.stats.jumped_steps);
    ASSERT_EQ(a.totals.size(), static_cast<size_t>(c.particles));
    for (size_t i = 0; i < a.totals.size(); ++i) {
        EXPECT_EQ(b.totals[i].steps, a.totals[i].steps);
        EXPECT_EQ(b.totals[i].releases, a.totals[i].releases);
        if (i > 0) {
            EXPECT_GE(a.totals[i].steps, a.totals[i - 1].steps);
        }
    }
    if (c.jumps) {
        EXPECT_GT(a.stats.jumps, 0);
        EXPECT_GE(a.stats.jumped_steps, 32 * a.stats.jumps) << "each jump stands for 32 steps or more";
        EXPECT_LE(a.stats.jumped_steps, a.totals.back().steps);
    } else {
        EXPECT_EQ(a.stats.jumps, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, JumpRun, ::testing::ValuesIn(cases), dla_test::case_name{});

// Every join the model makes is one the exact walk could make: the glider touches between minadja
// and maxadja particles, each at a distance in the band [1 - t, 1 + t].
struct join_check : dla::run_observer {
    float threshold = 0;
    int min_adja = 0, max_adja = 0;
    int joins = 0;
    void joined(int32_t, particle g, LList<particle>& adjacent, const dla::walk_counters&) override {
        ++joins;
        EXPECT_GE(adjacent.size, min_adja);
        EXPECT_LE(adjacent.size, max_adja);
        for (dla::LListIter<particle> it(adjacent); !it.atEnd(); it.step())
            EXPECT_TRUE(dla::band(threshold).touches(g, it.item())) << dla::distance(g, it.item());
    }
};

// Random settings, as the exact walk's differential test draws them: every run completes, its
// joins are sound, and the checked builds hold the walk's invariants all the way.
TEST(JumpWalk, RandomSettingsGrowSoundClusters) {
    std::mt19937 rng(36);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const dla_test::scratch_dir dir;
    for (int trial = 0; trial < 24; ++trial) {
        dla::settings s;
        s.num_particles = 30 + static_cast<int>(rng() % 50);
        s.threshold = 0.02f + 1.4f * unit(rng) * unit(rng);
        s.velocity = 0.2f + 2.5f * unit(rng);
        s.max_turn = trial % 4 == 0 ? 6.28f : 0.2f + 6.0f * unit(rng);
        s.min_adja = 1 + static_cast<int>(rng() % 2);
        s.max_adja = s.min_adja + static_cast<int>(rng() % 3);
        s.release_radius = 1.5f + 4 * unit(rng);
        s.kill_offset = trial % 2 == 0 ? 40 + 60 * unit(rng) : s.release_radius + 1.5f + 6 * unit(rng);
        dla::applyDefaults(s);
        std::vector<particle> seeds;
        for (int i = 0; i < s.min_adja + static_cast<int>(rng() % 3); ++i)
            seeds.emplace_back(static_cast<float>(i) * 0.9f * unit(rng), unit(rng) - 0.5f, 0.0f);
        LList<particle> cluster;
        LList<dla::drawrule> rules;
        dla_test::startRun(seeds, s.min_adja, cluster, rules);
        join_check check;
        check.threshold = s.threshold, check.min_adja = s.min_adja, check.max_adja = s.max_adja;
        {
            dla::povout scene((dir / "s.pov").c_str());
            dla::srand(static_cast<uint32_t>(trial + 1));
            dla_test::join_writers writers(scene, rules, nullptr, &check);
            dla::constructJumps(dla::setUpWalk(s).params, dla::random_state, cluster, writers);
        }
        ASSERT_EQ(check.joins, s.num_particles) << "trial " << trial;
    }
}

// The command line: --model jumps writes the same bytes on every run, says so in the statistics,
// the summary and the page, runs on one thread with a word for -j, and refuses a model it does
// not know; --model exact is the default's bytes.
TEST(JumpProgram, ModelOnTheCommandLine) {
    dla_test::scratch_dir dir;
    dla_test::writeAll(dir / "run.dla",
                       "randomize 3 do 300 turn 6.2832 threshold 0.36 maxadja 1000 killoffset 100 seed 0 0 0 "
                       "rule 1 s 0.5 0 x");
    const auto plain = dla_test::runProgram(DLA_BINARY, {"run.dla"}, dir.path);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string exact_scene = dla_test::readAll(dir / "output.pov");
    const auto exact = dla_test::runProgram(DLA_BINARY, {"--model", "exact", "run.dla"}, dir.path);
    EXPECT_EQ(exact.status, 0);
    EXPECT_EQ(exact.out, plain.out);
    EXPECT_EQ(dla_test::readAll(dir / "output.pov"), exact_scene);

    const auto first = dla_test::runProgram(
        DLA_BINARY, {"--model=jumps", "--stats=s.json", "--view", "v.html", "--summary", "run.dla"}, dir.path);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string jump_scene = dla_test::readAll(dir / "output.pov");
    EXPECT_NE(jump_scene, exact_scene);
    EXPECT_EQ(first.out, plain.out) << "the count lines are the same";
    EXPECT_NE(dla_test::readAll(dir / "s.json").find("\n  \"model\": \"jumps\",\n"), std::string::npos);
    EXPECT_NE(dla_test::readAll(dir / "v.html").find(",\"model\":\"jumps\"}</script>"), std::string::npos);
    EXPECT_NE(first.err.find("dla: stats: model jumps: "), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("dla: grown by the jump model (--model jumps)"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("on 1 thread\n"), std::string::npos) << first.err;

    const auto again = dla_test::runProgram(DLA_BINARY, {"--model", "jumps", "-j", "3", "run.dla"}, dir.path);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(dla_test::readAll(dir / "output.pov"), jump_scene);
    EXPECT_EQ(again.err, "dla: warning: --model jumps runs on one thread, so -j 3 is not used; leave -j out with it\n");

    const auto wrong = dla_test::runProgram(DLA_BINARY, {"--model", "fast", "run.dla"}, dir.path);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err.rfind("dla: the model \"fast\" is not one of exact (every step) and jumps", 0), 0u) << wrong.err;
    EXPECT_EQ(dla_test::readAll(dir / "output.pov"), jump_scene) << "a refused command line changes nothing";
}

}  // namespace
