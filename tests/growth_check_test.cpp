// The refusal of runs that could never end: each rule on the settings it proves hopeless and on
// near misses it must let run, the refused settings run under a step budget to show that no
// glider joins, and the reproducers and near misses through the built program.
#include "growth_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "indexed_walker.h"
#include "povout.h"
#include "random.h"
#include "run.h"
#include "test_support.h"
#include "walker.h"
#include "walk_setup.h"

namespace dla {
namespace {

using dla_test::readAll;
using dla_test::scratch_dir;
using dla_test::writeAll;

struct prepared {
    settings s;
    LList<particle> seeds;
};

void prepare(const std::string& text, prepared& p) {
    LList<drawrule> rules;
    parseVariables(text, p.s, rules, p.seeds);
    applyDefaults(p.s);
}

struct growth_case {
    const char* name;
    std::string file;
    int status;                      // 0: the run may start
    std::vector<std::string> words;  // what the message must say
};

// The defaults put release points from 2 to 2 sqrt 2 from the origin and the kill distance at 4.
const std::vector<growth_case>& growthCases() {
    static const std::vector<growth_case> cases = {
        // Seeds at one place: a glider touching one touches all of them.
        {"SeedGivenTwice", "seed 0 0 0 seed 0 0 0", 4, {"same place", "\"maxadja\" (1)"}},
        {"ThreeAtOnePlaceMaxadjaTwo", "maxadja 2 seed 1 1 1 seed 1 1 1 seed 1 1 1", 4, {"\"maxadja\" (2)"}},
        {"FarSeedDoesNotCount", "seed 0 0 0 seed 0 0 0 seed 50 0 0", 4, {"same place"}},
        {"SeedsAThousandthApart", "seed 0 0 0 seed 0.001 0 0", 0, {}},
        {"TwoAtOnePlaceMaxadjaTwo", "maxadja 2 seed 0 0 0 seed 0 0 0", 0, {}},
        {"OneSeedApartFromThePair", "seed 0 0 0 seed 0 0 0 seed 0 0 0.001", 0, {}},
        // A band that holds every place a glider can be: 2 seeds with maxadja 1.
        {"ThresholdCoversTwoSeeds", "threshold 100 seed 0 0 0 seed 1 0 0", 4, {"\"threshold\" 100", "2 seed particles"}},
        {"ThresholdCoversOneSeed", "threshold 100 seed 0 0 0", 0, {}},
        {"ThresholdCoversTwoMaxadjaTwo", "threshold 100 maxadja 2 seed 0 0 0 seed 1 0 0", 0, {}},
        // The second seed's band covers the ball of radius 4 from threshold 4 on, with margins.
        {"ThresholdJustCoversBoth", "threshold 4.001 seed 0 0 0 seed 1 0 0", 4, {"\"threshold\" 4.001"}},
        {"ThresholdJustNarrowEnough", "threshold 3.999 seed 0 0 0 seed 1 0 0", 0, {}},
        // Steps below half the float spacing: coordinates from 0.5 (at 1.49e-8) or from 1 (at
        // 1.5e-8) on never change, so gliders stay at least sqrt(4 - 3 F^2) from the origin.
        {"VelocityTiny", "seed 0 0 0 velocity 1e-20", 4, {"\"velocity\" 1e-20", "too small", "raise velocity"}},
        {"VelocitySmallestFloat", "seed 0 0 0 velocity 1e-45", 4, {"too small"}},
        {"VelocityJustTooSmall", "seed 0 0 0 velocity 1.49e-8", 4, {"too small"}},
        {"VelocityJustLargeEnough", "seed 0 0 0 velocity 1.5e-8", 0, {}},
        {"VelocityTinySeedOnTheReleaseShell", "seed 2 0 0 velocity 1e-20", 0, {}},
        {"VelocityTinyBandReachesTheReleaseShell", "seed 0 0 0 velocity 1e-20 threshold 3", 0, {}},
        // Every step lands beyond the kill distance once velocity exceeds 4 + 2 sqrt 2.
        {"VelocityHuge", "seed 0 0 0 velocity 3.4e38", 4, {"so large", "kill distance 4", "lower velocity"}},
        {"VelocityHugeNarrowTurn", "seed 0 0 0 turn 214748.36 velocity 1e20", 4, {"so large"}},
        {"VelocityJustTooLarge", "seed 0 0 0 velocity 6.84", 4, {"so large"}},
        {"VelocityJustSmallEnough", "seed 0 0 0 velocity 6.82", 0, {}},
        {"VelocityHugeSeedOnTheReleaseShell", "seed 2 0 0 velocity 1e30", 0, {}},
        // Distances the cluster's radius cannot hold: refused as out of range.
        {"ReleaseOffsetHuge", "seed 0 0 0 releaseoffset 3.4e38", 3, {"\"releaseoffset\" 3.4e+38", "2147483648"}},
        {"KillOffsetHuge", "seed 0 0 0 releaseoffset 1e30 killoffset 3.4e38", 3, {"releaseoffset"}},
        {"KillOffsetOverTheRadius", "seed 0 0 0 killoffset 2.2e9", 3, {"kill distance", "lower killoffset"}},
        {"KillOffsetUnderTheRadius", "seed 0 0 0 killoffset 2.1e9", 0, {}},
        {"ReleaseOverTheRadius", "seed 0 0 0 releaseoffset 1.52e9 velocity 1000", 3, {"lower releaseoffset"}},
        {"ReleaseUnderTheRadius", "seed 0 0 0 releaseoffset 1.5e9 velocity 1000", 0, {}},
        {"SeedOverTheRadius", "randomize 1 do 1 releaseoffset 3e9 threshold 1e8 seed 0 3e9 0", 3, {"releaseoffset"}},
        // Far out, the default velocity cannot move a coordinate at all.
        {"ReleaseFarForTheVelocity", "seed 0 0 0 releaseoffset 1.5e9", 4, {"too small"}},
    };
    return cases;
}

class Growth : public ::testing::TestWithParam<growth_case> {};

TEST_P(Growth, RefusedOnlyWhenCertain) {
    const growth_case& c = GetParam();
    prepared p;
    prepare(c.file, p);
    const growth_verdict v = checkGrowth(dla::setUpWalk(p.s).params, p.seeds);
    EXPECT_EQ(v.status, c.status) << v.message;
    EXPECT_EQ(v.message.find('\n'), std::string::npos);
    for (const auto& w : c.words) EXPECT_NE(v.message.find(w), std::string::npos) << "missing \"" << w << "\" in " << v.message;
}

std::string caseName(const ::testing::TestParamInfo<growth_case>& c) { return c.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, Growth, ::testing::ValuesIn(growthCases()), caseName);

TEST(FrozenFrom, NoStepMovesACoordinateFromThereOnAndSomeStepMovesOneBelow) {
    for (float v : {1e-45f, 1e-20f, 1.49e-8f, 1.5e-8f, 0.3f, 0.5f, 1.0f, 1000.0f}) {
        SCOPED_TRACE(v);
        const double F = frozenFrom(v);
        ASSERT_TRUE(std::isfinite(F));
        EXPECT_EQ(F, std::exp2(std::round(std::log2(F))));  // a power of two
        for (double at : {F, std::nextafter(F, 1e300), 1.5 * F, 3 * F, 1024 * F}) {
            const float c = static_cast<float>(at);
            for (double step : {double(v), -double(v), 0.7 * v, -0.7 * v}) {
                EXPECT_EQ(static_cast<float>(c + step), c) << c << " " << step;
                EXPECT_EQ(static_cast<float>(-c + step), -c) << c << " " << step;
            }
        }
        // Within a factor of four of the first place a step moves a coordinate.
        const float below = static_cast<float>(F / 4);
        EXPECT_NE(static_cast<float>(below - static_cast<double>(v)), below);
    }
    EXPECT_EQ(frozenFrom(3.4e38f), std::numeric_limits<double>::infinity());
}

// Stops a construction loop after a number of steps, and counts joins.
struct budget : run_observer {
    int64_t reportEvery() const override { return steps; }
    struct spent {};
    int64_t steps;
    int joins = 0;
    explicit budget(int64_t n) : steps(n) {}
    void joined(int32_t, particle, LList<particle>&, const walk_counters&) override { ++joins; }
    void walking(const walk_counters& totals) override {
        if (totals.steps >= steps) throw spent{};
    }
};

// A refused setting walks this many steps without a join, by either loop.
constexpr int64_t refused_budget = int64_t{1} << 20;

// Joins within the step budget, on the seeds alone, by either loop.
int joinsWithin(const std::string& text, int64_t steps, bool indexed) {
    prepared p;
    prepare(text, p);
    p.s.randomseed = 7;
    scratch_dir dir;
    povout scene((dir / "out.pov").c_str());
    LList<drawrule> rules;
    budget b(steps);
    seedRandom(p.s.randomseed);
    dla_test::join_writers writers(scene, rules, nullptr, &b);
    try {
        if (indexed)
            constructIndexed(dla::setUpWalk(p.s).params, dla::random_state, p.seeds, writers);
        else
            construct(dla::setUpWalk(p.s).params, dla::random_state, p.seeds, writers);
    } catch (const budget::spent&) {
    }
    return b.joins;
}

TEST(Growth, RefusedSettingsNeverJoinWithinAStepBudget) {
#ifdef DLA_SANITIZED
    GTEST_SKIP() << "each case walks a budget of millions of steps; the plain build runs it";
#endif
    for (const growth_case& c : growthCases()) {
        if (c.status != status_cannot_grow) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joinsWithin(c.file, refused_budget, false), 0);
        EXPECT_EQ(joinsWithin(c.file, refused_budget, true), 0);
    }
}

// Random settings near the rules' edges: whatever is refused as hopeless walks its budget without
// a join, and the near misses that are let through include some that join.
TEST(Growth, RandomSettingsRefusedAsHopelessNeverJoin) {
#ifdef DLA_SANITIZED
    GTEST_SKIP() << "each case walks a budget of millions of steps; the plain build runs it";
#endif
    std::mt19937 gen(29);
    auto pick = [&](auto const& list) { return list[gen() % list.size()]; };
    const std::vector<std::string> places = {"0", "0", "0.001", "-1", "1", "2", "2.5", "3", "0.7"};
    const std::vector<std::string> thresholds = {"0.05", "0.5", "1", "3", "3.999", "4.001", "10", "100"};
    const std::vector<std::string> velocities = {"1e-20", "1.49e-8", "1.5e-8", "0.5", "6.82", "6.84", "100", "1e30"};
    const std::vector<std::string> adja = {"1", "1", "2", "3"};
    int refused = 0, let_through = 0, joined = 0;
    for (int i = 0; i < 400 && refused < 6; ++i) {
        std::string text = "threshold " + pick(thresholds) + " velocity " + pick(velocities) + " minadja " +
                           pick(adja) + " maxadja " + pick(adja);
        for (int n = 1 + static_cast<int>(gen() % 4); n > 0; --n)
            text += " seed " + pick(places) + " " + pick(places) + " " + pick(places);
        prepared p;
        prepare(text, p);
        const growth_verdict v = checkGrowth(dla::setUpWalk(p.s).params, p.seeds);
        if (v.status == status_cannot_grow) {
            ++refused;
            EXPECT_EQ(joinsWithin(text, refused_budget, false), 0) << text << "\n" << v.message;
            EXPECT_EQ(joinsWithin(text, refused_budget, true), 0) << text << "\n" << v.message;
        } else if (v.status == status_ok && let_through < 10) {
            ++let_through;
            const int plain = joinsWithin(text, refused_budget, false);
            EXPECT_EQ(joinsWithin(text, refused_budget, true), plain) << text;
            joined += plain > 0;
        }
    }
    EXPECT_EQ(refused, 6);
    EXPECT_GE(joined, 3);
}

// The built program, under a generous timeout that only guards against a hang.
dla_test::program_result runGuarded(const scratch_dir& dir) {
    return dla_test::runProgram("/usr/bin/timeout", {"120", DLA_BINARY, "f.dla"}, dir.path);
}

TEST(GrowthProgram, EachReproducerIsRefusedWithOneMessageAndNothingWritten) {
    for (const growth_case& c : growthCases()) {
        if (c.status == 0) continue;
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        writeAll(dir / "f.dla", c.file);
        writeAll(dir / "output.pov", "keep me\n");
        const auto r = runGuarded(dir);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, dla_test::parse_line);
        EXPECT_EQ(readAll(dir / "output.pov"), "keep me\n");
        EXPECT_EQ(r.err.rfind("dla: f.dla: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        for (const auto& w : c.words) EXPECT_NE(r.err.find(w), std::string::npos) << "missing \"" << w << "\" in " << r.err;
    }
}

TEST(GrowthProgram, NearMissesRunToTheEnd) {
    const std::string near_misses[] = {
        "do 20 seed 0 0 0 seed 0.001 0 0",
        "do 20 maxadja 2 seed 0 0 0 seed 0 0 0",
        "do 1 threshold 100 seed 0 0 0",
        "do 1 threshold 100 maxadja 2 seed 0 0 0 seed 1 0 0",
        // Never killed, a glider this slow stays at its release point, which this band reaches.
        "do 1 seed 0 0 0 velocity 1e-20 threshold 3",
        "do 1 seed 2 0 0 velocity 1e30",
        "do 3 seed 0 0 0 velocity 0.002",
        "do 20 seed 0 0 0 killoffset 40",
    };
    for (const std::string& text : near_misses) {
        SCOPED_TRACE(text);
        scratch_dir dir;
        writeAll(dir / "f.dla", "randomize 3 rule 1 s 0.5 0 x " + text);
        const auto r = runGuarded(dir);
        EXPECT_EQ(r.status, 0) << r.err;
        const int n = std::stoi(text.substr(3));
        EXPECT_EQ(r.out, dla_test::expectedConsole(n));
    }
}

}  // namespace
}  // namespace dla
