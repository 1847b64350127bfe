#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "geometry.h"
#include "llist.h"
#include "test_support.h"
#include "povout.h"
#include "random.h"
#include "varfile.h"
#include "walker.h"
#include "walk_setup.h"

namespace {

using dla::LList;
using dla::particle;

// The first draws after srand(1), worked out with arbitrary-precision integers.
constexpr int32_t draws_seed1[] = {262236772, 208042609, 800207362,
                                   428428949, 47718728,  1793958355};

uint64_t advanced(uint64_t state, int n) {
    for (int i = 0; i < n; ++i) state = state * 6364136223846793005ULL + 1ULL;
    return state;
}

float releaseAngleOf(int32_t draw) { return static_cast<float>((draw % 62800) / 10000.0); }

particle releasedAt(int32_t draw_a, int32_t draw_b, double R) {
    const double a = releaseAngleOf(draw_a), b = releaseAngleOf(draw_b);
    return particle(static_cast<float>(std::sin(a) * R), static_cast<float>(std::cos(a) * R),
                    static_cast<float>(std::sin(b) * R));
}

using dla_test::sameBits;

using dla_test::items;

TEST(WalkerAngles, ReleaseDrawsForSeedOne) {
    EXPECT_EQ(dla::releaseModulus(10000), 62800);
    // 262236772 mod 62800 = 46772, 208042609 mod 62800 = 49009.
    EXPECT_EQ(dla::releaseAngle(draws_seed1[0], 62800, 10000), 4.6772f);
    EXPECT_EQ(dla::releaseAngle(draws_seed1[1], 62800, 10000), 4.9009f);
    EXPECT_EQ(dla::releaseAngle(62799, 62800, 10000), 6.2799f);
    EXPECT_EQ(dla::releaseAngle(62800, 62800, 10000), 0.0f);

    const particle p = dla::releasePoint(4.6772f, 4.9009f, 10.0);
    EXPECT_TRUE(sameBits(p, releasedAt(draws_seed1[0], draws_seed1[1], 10.0)));
    // sin and cos of the widened angles, times 10, each rounded to float once.
    EXPECT_EQ(p.x, -9.993809700012207f);
    EXPECT_EQ(p.y, -0.3518187701702118f);
    EXPECT_EQ(p.z, -9.822843551635742f);
}

TEST(WalkerAngles, StepHalfWidthIsHalfTheUntruncatedProduct) {
    const double P = dla::stepWidth(10000, 6.28f);
    EXPECT_EQ(P / 2, 10000.0 * static_cast<double>(6.28f) / 2);
    // The float nearest 6.28 is 6.280000209808349609375.
    EXPECT_EQ(P / 2, 31400.001049041748046875);
    EXPECT_EQ(static_cast<int32_t>(P), 62800);

    const float zeroish = dla::stepAngle(31400, 62800, P, 10000);
    EXPECT_LT(zeroish, 0.0f);
    EXPECT_EQ(zeroish, static_cast<float>(-1.049041748046875e-7));
    EXPECT_EQ(dla::stepAngle(0, 62800, P, 10000), static_cast<float>(-3.1400001049041748));
    // A draw reaching M wraps to the bottom of the range.
    EXPECT_EQ(dla::stepAngle(62800, 62800, P, 10000), dla::stepAngle(0, 62800, P, 10000));
}

TEST(WalkerKill, StrictlyBeyondTheKillDistanceOrCrowded) {
    const particle at5(3, 4, 0);
    ASSERT_EQ(dla::disto(at5), 5.0f);
    EXPECT_FALSE(dla::isKilled(at5, 5.0, false));
    EXPECT_TRUE(dla::isKilled(at5, std::nextafter(5.0, 0.0), false));
    EXPECT_TRUE(dla::isKilled(at5, 100.0, true));

    // Just beyond: the next float above 5 lies above a kill distance that float cannot hold.
    const particle beyond(std::nextafter(5.0f, 6.0f), 0, 0);
    EXPECT_TRUE(dla::isKilled(beyond, 5.0000004, false));
    EXPECT_FALSE(dla::isKilled(beyond, static_cast<double>(beyond.x), false));
}

// A construct run on a cluster the test owns, with console output caught in a temporary file.
class Construct : public ::testing::Test {
protected:
    void SetUp() override {
        s.num_particles = 1;
        s.release_radius = 10.0f;
        s.kill_offset = 5.0f;
        s.min_adja = 1;
        s.max_adja = 1;
        s.threshold = 0.05f;
        s.velocity = 0.5f;
        s.max_turn = 6.28f;
        s.grad = 10000;
        s.randomseed = 1;
        scene_path = (dir / "scene.pov").string();
    }

    std::string run(LList<particle>& cluster, uint32_t seed = 1) {
        const dla_test::console_capture console;
        {
            dla::povout scene(scene_path.c_str());
            dla::srand(seed);
            dla_test::join_writers writers(scene, rules, console.file());
            dla::construct(dla::setUpWalk(s).params, dla::random_state, cluster, writers);
        }
        return console.text();
    }

    dla::settings s;
    LList<dla::drawrule> rules;
    dla_test::scratch_dir dir;
    std::string scene_path;
};

TEST_F(Construct, FirstGliderJoinsAtItsReleasePointWithoutMoving) {
    // Seeds never raise max_rad: the release distance is release_radius alone.
    const particle g = releasedAt(draws_seed1[0], draws_seed1[1], 10.0);
    LList<particle> cluster;
    cluster.insert(particle(g.x, g.y, g.z + 1.0f), false);

    EXPECT_EQ(run(cluster), "1\n");
    EXPECT_EQ(dla::random_state, advanced(1, 2));  // the joining pass draws nothing
    ASSERT_EQ(cluster.size, 2);
    EXPECT_TRUE(sameBits(cluster.head->item, g));
}

TEST_F(Construct, CrowdedPassStepsThenReleasesWithFourDraws) {
    s.kill_offset = 5.0f;
    const particle g1 = releasedAt(draws_seed1[0], draws_seed1[1], 10.0);
    const particle g2 = releasedAt(draws_seed1[4], draws_seed1[5], 10.0);
    // The step cannot carry the glider beyond the kill distance: only crowding kills it.
    ASSERT_LT(dla::disto(g1) + 0.5 * std::sqrt(2.0), 15.0);
    ASSERT_GT(dla::distance(g1, g2), 5.0f);

    LList<particle> cluster;
    cluster.insert(particle(g1.x, g1.y, g1.z + 1.0f), false);
    cluster.insert(particle(g1.x, g1.y, g1.z - 1.0f), false);
    cluster.insert(particle(g2.x, g2.y, g2.z + 1.0f), false);

    EXPECT_EQ(run(cluster), "1\n");
    EXPECT_EQ(dla::random_state, advanced(1, 6));
    ASSERT_EQ(cluster.size, 4);
    EXPECT_TRUE(sameBits(cluster.head->item, g2));
}

TEST_F(Construct, ReleasePointBeyondTheKillDistanceStillJoins) {
    s.kill_offset = -100.0f;  // every stepped glider is killed
    const particle g = releasedAt(draws_seed1[0], draws_seed1[1], 10.0);
    LList<particle> cluster;
    cluster.insert(particle(g.x + 1.0f, g.y, g.z), false);

    EXPECT_EQ(run(cluster), "1\n");
    EXPECT_EQ(dla::random_state, advanced(1, 2));
    EXPECT_TRUE(sameBits(cluster.head->item, g));
}

TEST_F(Construct, JoinedGliderRaisesTheReleaseDistance) {
    s.num_particles = 2;
    const particle g1 = releasedAt(draws_seed1[0], draws_seed1[1], 10.0);
    const float reach = dla::disto(g1);
    ASSERT_GT(reach, 14.0f);
    ASSERT_LT(reach, 15.0f);
    // max_rad becomes 14, truncated, so the second glider is released at 14 + 10.
    const particle g2 = releasedAt(draws_seed1[2], draws_seed1[3], 24.0);
    ASSERT_GT(dla::distance(g1, g2), 5.0f);

    LList<particle> cluster;
    cluster.insert(particle(g1.x, g1.y - 1.0f, g1.z), false);
    cluster.insert(particle(g2.x, g2.y, g2.z - 1.0f), false);

    EXPECT_EQ(run(cluster), "1\n2\n");
    EXPECT_EQ(dla::random_state, advanced(1, 4));
    const std::vector<particle> got = items(cluster);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(sameBits(got[0], g2));
    EXPECT_TRUE(sameBits(got[1], g1));
}

// Six gliders from a seed at the origin, replayed independently of this program from the rules
// (big-integer random source, every rounding to float made explicit): where each joined, and the
// state after all of their 2255 steps.
TEST_F(Construct, GrowthFromSeedOneMatchesAnIndependentReplay) {
    s.num_particles = 6;
    s.release_radius = 3.0f;
    s.kill_offset = 2.0f;
    s.max_adja = 3;
    const particle joined[] = {
        {-0x1.f1d39ep-1f, -0x1.a554e8p-6f, -0x1.339e50p-3f},
        {-0x1.2e3bbap+0f, 0x1.8cea84p-2f, 0x1.5c641cp-1f},
        {0x1.b7f33ep-1f, -0x1.1e1628p-2f, -0x1.e3877ep-2f},
        {0x1.637e8cp+0f, -0x1.1a25a6p+0f, -0x1.4ec048p-2f},
        {0x1.294804p+0f, -0x1.c47a02p+0f, -0x1.002558p+0f},
        {-0x1.d432a0p-5f, -0x1.b4dc46p-4f, -0x1.6c4140p-1f},
    };
    LList<particle> cluster;
    cluster.insert(particle(0, 0, 0), false);
    EXPECT_EQ(run(cluster), "1\n2\n3\n4\n5\n6\n");
    EXPECT_EQ(dla::random_state, 486304370138246203ULL);
    const std::vector<particle> got = items(cluster);
    ASSERT_EQ(got.size(), 7u);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(sameBits(got[static_cast<size_t>(5 - i)], joined[i])) << "glider " << i + 1;
}

// A real growth from one seed: every glider joined where the cluster before it gave it between
// min_adja and max_adja particles in its band, and the same seed grows the same cluster.
TEST_F(Construct, SameSeedGrowsTheSameClusterWithinTheRules) {
    s.num_particles = 40;
    s.release_radius = 3.0f;
    s.kill_offset = 3.0f;
    s.min_adja = 1;
    s.max_adja = 2;
    s.threshold = 0.2f;
    s.velocity = 0.4f;

    std::string expected_console;
    for (int i = 1; i <= s.num_particles; ++i) expected_console += std::to_string(i) + "\n";

    std::vector<particle> grown[2];
    for (int round = 0; round < 2; ++round) {
        LList<particle> cluster;
        cluster.insert(particle(0, 0, 0), false);
        EXPECT_EQ(run(cluster, 987654321u), expected_console);
        grown[round] = items(cluster);
    }
    ASSERT_EQ(grown[0].size(), 41u);
    ASSERT_EQ(grown[1].size(), 41u);
    for (size_t i = 0; i < grown[0].size(); ++i) EXPECT_TRUE(sameBits(grown[0][i], grown[1][i]));

    // Replay the joins oldest first and check each against the cluster as it stood.
    int32_t max_rad = 0;
    for (size_t j = grown[0].size() - 1; j-- > 0;) {
        const particle g = grown[0][j];
        int hits = 0;
        for (size_t k = j + 1; k < grown[0].size(); ++k) {
            const float d = dla::distance(g, grown[0][k]);
            if (d >= 1.0 - 0.2f && d <= 1.0 + 0.2f) ++hits;
        }
        EXPECT_GE(hits, 1) << "glider " << grown[0].size() - 1 - j;
        EXPECT_LE(hits, 2) << "glider " << grown[0].size() - 1 - j;
        // Every query point lies within max(K, R sqrt 2) of the origin.
        const double R = max_rad + 3.0;
        EXPECT_LE(dla::disto(g), std::max(R + 3.0, R * std::sqrt(2.0)) + 1e-4);
        if (dla::disto(g) > static_cast<double>(max_rad)) max_rad = static_cast<int32_t>(dla::disto(g));
    }
}

}  // namespace

namespace {

// The built program on the plain scan, twice on the same variable file with a fixed seed: the
// same console and the same scene, a line of it for each glider.
TEST(WalkerRun, SameSeedGivesIdenticalConsoleAndScene) {
    std::string scene[2];
    for (std::string& written : scene) {
        dla_test::scratch_dir dir;
        dla_test::writeAll(dir / "walker_run.dla",
                           "outfile walk.pov\nrandomize 77\ndo 12\nreleaseoffset 3\nkilloffset 3\n"
                           "minadja 1\nmaxadja 2\nseed 0 0 0\nrule 1 s 0.5 0 pigment_{_color_Red_}\n"
                           "rule 2 c 0.1 0 2 pigment_{_color_Blue_}\n");
        const auto run = dla_test::runProgram(DLA_PLAIN_BINARY, {"walker_run.dla"}, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, dla_test::expectedConsole(12));
        written = dla_test::readAll(dir / "walk.pov");
    }
    EXPECT_EQ(scene[0], scene[1]);
    // The header's four lines, then one sphere or cylinder for each glider: each touches one
    // particle or two.
    const std::vector<std::string> lines = dla_test::splitLines(scene[0]);
    ASSERT_EQ(lines.size(), 4u + 12u);
    for (size_t i = 4; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].rfind("sphere { <", 0) == 0 || lines[i].rfind("cylinder { <", 0) == 0) << lines[i];
}

}  // namespace
