// The indexed adjacency query and the indexed walker held against the plain scan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "cluster_index.h"
#include "geometry.h"
#include "indexed_walker.h"
#include "list_items.h"
#include "povout.h"
#include "random.h"
#include "varfile.h"
#include "walk_tables.h"
#include "walker.h"
#include "run_program.h"

namespace {

using dla::LList;
using dla::particle;

using dla_test::items;

bool same(const particle& a, const particle& b) {
    return std::memcmp(&a.x, &b.x, sizeof(float)) == 0 && std::memcmp(&a.y, &b.y, sizeof(float)) == 0 &&
           std::memcmp(&a.z, &b.z, sizeof(float)) == 0;
}

// A point at float distance exactly d from c along a random axis, nudged by a few ulps.
particle onBandEdge(std::mt19937& rng, particle c, double d) {
    float offset = static_cast<float>(d);
    const int nudge = static_cast<int>(rng() % 5) - 2;
    for (int i = 0; i < std::abs(nudge); ++i) offset = std::nextafter(offset, nudge > 0 ? 10.0f : 0.0f);
    particle p = c;
    switch (rng() % 3) {
        case 0: p.x = c.x + offset; break;
        case 1: p.y = c.y - offset; break;
        default: p.z = c.z + offset; break;
    }
    return p;
}

TEST(IndexedQuery, MatchesPlainScanOnRandomClusters) {
    std::mt19937 rng(12345);
    const float thresholds[] = {0.05f, 0.3f, 0.999f, 1.0f, 1.5f, 3.0f};
    int lists = 0, crowds = 0, nones = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const float t = thresholds[trial % 6];
        const float spread = 1.0f + static_cast<float>(rng() % 8);
        std::uniform_real_distribution<float> coord(-spread, spread);
        LList<particle> cluster;
        dla::cluster_index index(t);
        std::vector<particle> joined;
        const int n = 1 + static_cast<int>(rng() % 60);
        for (int i = 0; i < n; ++i) {
            particle p(coord(rng), coord(rng), coord(rng));
            if (i > 0 && rng() % 5 == 0) p = joined[rng() % joined.size()];  // coincident particles
            if (i > 0 && rng() % 5 == 1)
                p = onBandEdge(rng, joined[rng() % joined.size()], rng() % 2 ? 1.0 + t : 1.0 - t);
            joined.push_back(p);
            cluster.insert(p, false);
            index.add(p);
        }
        for (int q = 0; q < 40; ++q) {
            particle g(coord(rng), coord(rng), coord(rng));
            if (q % 3 == 0) g = onBandEdge(rng, joined[rng() % joined.size()], rng() % 2 ? 1.0 + t : 1.0 - t);
            if (q % 7 == 0) g = joined[rng() % joined.size()];
            const int min = 1 + static_cast<int>(rng() % 3);
            const int max = min + static_cast<int>(rng() % 3);
            bool crowd_plain = (q % 2) == 0, crowd_indexed = crowd_plain;
            LList<particle>* plain = dla::getAdja(cluster, g, min, max, t, crowd_plain);
            LList<particle>* fast = index.getAdja(g, min, max, t, crowd_indexed);
            ASSERT_EQ(plain == nullptr, fast == nullptr) << "trial " << trial << " query " << q;
            ASSERT_EQ(crowd_plain, crowd_indexed) << "trial " << trial << " query " << q;
            const auto a = items(plain), b = items(fast);
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(same(a[i], b[i])) << "hit " << i;
            if (plain != nullptr) {
                ASSERT_EQ(plain->size, fast->size);
            }
            lists += plain != nullptr;
            crowds += plain == nullptr && crowd_plain && !(q % 2 == 0);
            nones += plain == nullptr;
            delete plain;
            delete fast;
        }
    }
    // The fixtures reach every outcome, not only the easy one.
    EXPECT_GT(lists, 100);
    EXPECT_GT(crowds, 50);
    EXPECT_GT(nones, 100);
}

// Every bound the distance grids give must be at most the true distance from the point to the
// nearest particle, wherever the point lies in its cell, as the cube grows and its cells coarsen.
TEST(DistanceField, NeverOverstatesTheDistance) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const double scale : {20.0, 120.0, 700.0}) {
        dla::cluster_index index(0.05f);
        dla::distance_field fine(2.0, 16.0, 1.0 / 8), coarse(8.0, 48.0, 1.0 / 4);
        std::vector<dla::particle> points;
        for (int i = 0; i < 300; ++i) {
            // Clumps, so that some cells lie right beside particles and others deep in voids.
            const dla::particle p(static_cast<float>(scale * unit(rng) * unit(rng)),
                                  static_cast<float>(scale * unit(rng) * unit(rng)),
                                  static_cast<float>(scale * unit(rng)));
            points.push_back(p);
            index.add(p);
            fine.add(index);
            coarse.add(index);
            if (i == 150 || i == 0) {
                fine.cover(scale * (i == 0 ? 0.3 : 1.2), index);
                coarse.cover(scale * (i == 0 ? 0.3 : 1.2), index);
            }
        }
        int tight = 0;
        for (int q = 0; q < 20000; ++q) {
            const dla::particle& near = points[rng() % points.size()];
            const double spread = (q % 3 == 0) ? 60.0 : 4.0;
            const double gx = near.x + spread * unit(rng), gy = near.y + spread * unit(rng),
                         gz = near.z + spread * unit(rng);
            double nearest = 1e300;
            for (const dla::particle& p : points) {
                const double dx = gx - p.x, dy = gy - p.y, dz = gz - p.z;
                nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
            }
            const double a = fine.bound(gx, gy, gz), b = coarse.bound(gx, gy, gz);
            ASSERT_LE(a, nearest) << scale << " " << gx << " " << gy << " " << gz;
            ASSERT_LE(b, nearest) << scale << " " << gx << " " << gy << " " << gz;
            ASSERT_LE(a, fine.cap());
            ASSERT_LE(b, coarse.cap());
            if (std::max(a, b) > 0.5 * std::min(nearest, 16.0)) ++tight;
        }
        EXPECT_GT(tight, 2000) << "bounds this loose save no queries, at scale " << scale;
    }
}

TEST(IndexedQuery, FarParticlesAreStillFound) {
    dla::cluster_index index(0.05f);
    LList<particle> cluster;
    const particle far_a(3e6f, 0, 0), far_b(3e6f + 1.0f, 0, 0);
    for (particle p : {far_a, far_b, particle(0, 0, 0)}) {
        index.add(p);
        cluster.insert(p, false);
    }
    bool crowd = false;
    LList<particle>* hit = index.getAdja(far_a, 1, 3, 0.05f, crowd);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->size, 1);
    EXPECT_TRUE(same(hit->head->item, far_b));
    delete hit;
}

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

std::string caseName(const ::testing::TestParamInfo<run_case>& c) { return c.param.name; }

INSTANTIATE_TEST_SUITE_P(Files, WholeRun, ::testing::ValuesIn(whole_runs), caseName);

}  // namespace

namespace {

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
            for (const particle& p : seeds) cluster.insert(p, false);
            dla::drawrule r{};
            r.when = s.min_adja;
            r.type = 's';
            r.radius = 0.5f;
            rules.insert(r, false);
            r.type = 'c';
            r.order[0] = 0;
            r.order[1] = 1;
            rules.insert(r, false);
            const auto scene_path = dir / ("scene" + std::to_string(path) + ".pov");
            std::FILE* out = std::tmpfile();
            {
                dla::povout writer(scene_path.c_str());
                dla::srand(static_cast<uint32_t>(s.randomseed));
                if (path == 0)
                    dla::construct(s, cluster, rules, writer, out, &totals[path]);
                else
                    dla::constructIndexed(s, cluster, rules, writer, out, nullptr, &totals[path]);
            }
            std::rewind(out);
            for (int c; (c = std::fgetc(out)) != EOF;) console[path] += static_cast<char>(c);
            std::fclose(out);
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

constexpr double longest_half_step = 0.5 * 1.4142135623730951 * (1 + 1e-9) + 1e-5;

// Walks from start in a ball of radius r, killed beyond kill: plain steps with every position
// checked, the free walk with no groups, and the free walk in groups of two and of four (resumed
// from where they stop near the edge, as the walker does). Each must end exactly where the plain
// steps end.
template <typename Stepper>
void expectGroupsMatchSingles(const Stepper& step, const dla::free_walk& start, double r, double kill, int trial) {
    dla::free_walk plain = start;
    {
        double x = start.x, y = start.y, z = start.z;
        for (;;) {
            step(plain.state, x, y, z);
            ++plain.passes;
            const double ex = x - start.x, ey = y - start.y, ez = z - start.z;
            plain.killed = x * x + y * y + z * z >= kill * kill;
            if (plain.killed || !(ex * ex + ey * ey + ez * ez < r * r * (1.0 - 1e-9))) break;
        }
        plain.x = static_cast<float>(x), plain.y = static_cast<float>(y), plain.z = static_cast<float>(z);
    }
    const dla::free_ball single{start.x, start.y, start.z, r * r * (1.0 - 1e-9), -1.0, kill * kill, -1.0, -1.0,
                                -1.0, -1.0, -1.0, -1.0};
    auto grouped = [&](int group) {
        return dla::makeBall(start.x, start.y, start.z, r, group, longest_half_step, kill * (1 - 1e-6), kill * kill);
    };
    dla::free_walk one = start, two = start, four = start;
    dla::walkFree<true, 2>(one, step, single);
    do dla::walkFree<true, 2>(two, step, grouped(2));
    while (two.edge);
    do dla::walkFree<true, 4>(four, step, grouped(4));
    while (four.edge);
    for (const dla::free_walk* w : {&one, &two, &four}) {
        ASSERT_EQ(w->passes, plain.passes) << trial;
        ASSERT_EQ(w->state, plain.state) << trial;
        ASSERT_TRUE(w->x == plain.x && w->y == plain.y && w->z == plain.z) << trial;
        ASSERT_EQ(w->killed, plain.killed) << trial;
    }
}

// Steps in groups between checks must end exactly where checking every step ends: the same
// passes, the same state and the same float position (this also catches a compiler that keeps
// the coordinates wider than float between two steps).
TEST(FreeWalk, StepsInGroupsMatchSingleSteps) {
    const dla::walk_tables tables(10000, 6.28f, 0.5f);
    const dla::table_stepper step{tables.steps.data(), tables.step_mod};
    std::mt19937 rng(1);
    for (int trial = 0; trial < 20000; ++trial) {
        dla::free_walk start{};
        start.x = static_cast<float>(rng() % 1000) / 100.0f;
        start.y = static_cast<float>(rng() % 1000) / 100.0f;
        start.z = static_cast<float>(rng() % 1000) / 100.0f;
        start.state = rng();
        const double r = 0.3 + static_cast<double>(rng() % 3000) / 100.0;
        const double kill = 15.0 + static_cast<double>(rng() % 3000) / 100.0;
        expectGroupsMatchSingles(step, start, r, kill, trial);
        if (HasFatalFailure()) return;
    }
}

// The remainder by multiplication against the % operator, for every draw near a multiple of the
// divisor and for random draws, over divisors from 1 to the largest a draw can have.
TEST(FastModulus, MatchesTheRemainderOfEveryDraw) {
    std::mt19937 rng(8);
    const uint32_t largest_draw = 2147483647u;
    for (const uint32_t d : {1u, 2u, 3u, 7u, 10000u, 62800u, 62831u, 262143u, 262144u, 1000000u, 2147483647u}) {
        const dla::fast_modulus mod(d);
        auto check = [&](uint32_t r) { ASSERT_EQ(mod(r), r % d) << r << " mod " << d; };
        for (uint32_t r : {0u, 1u, largest_draw, largest_draw - 1}) check(r);
        for (uint64_t q = largest_draw / d, k = 0; k < 200 && q > 0; ++k, q -= std::max<uint64_t>(1, q / 150))
            for (const int64_t near : {-1, 0, 1}) {
                const int64_t r = static_cast<int64_t>(q * d) + near;
                if (r >= 0 && r <= largest_draw) check(static_cast<uint32_t>(r));
            }
        for (int i = 0; i < 20000; ++i) check(rng() & largest_draw);
        if (HasFatalFailure()) return;
    }
}

// The queued draws take the very steps of the plain stepper, and give back the state after the
// steps taken, though they have drawn eight steps further.
TEST(StepQueue, TakesThePlainStepsAndGivesBackTheirState) {
    const dla::walk_tables tables(10000, 6.28f, 0.5f);
    const dla::table_stepper step{tables.steps.data(), tables.step_mod};
    std::mt19937_64 rng(4);
    for (int trial = 0; trial < 2000; ++trial) {
        uint64_t state = rng();
        dla::step_queue<8> queue(step, state);
        double x = 1, y = 2, z = 3, qx = 1, qy = 2, qz = 3;
        ASSERT_EQ(queue.stateAt(queue.ahead()), state) << trial;
        for (int i = 0, n = static_cast<int>(rng() % 40); i < n; ++i) {
            step(state, x, y, z);
            queue(qx, qy, qz);
            ASSERT_TRUE(qx == x && qy == y && qz == z) << trial << " step " << i;
        }
        ASSERT_EQ(queue.stateAt(queue.ahead()), state) << trial;
    }
    for (const uint64_t odd : {UINT64_C(1), dla::rand_multiplier, UINT64_C(0xFFFFFFFFFFFFFFFF)})
        EXPECT_EQ(odd * dla::inverseModulo64(odd), 1u);
}

// A random walk seldom strays as far as a group's margin allows, so the margins are also held
// against walks of steps as long as a step can be that go straight out for `out` steps and
// straight back for `back`: a margin thinner than a group can stray lets such a walk leave the
// ball, or pass the kill distance, and come back unseen inside a group.
struct zigzag_stepper {
    double dx, dy, dz;
    uint64_t out, back;
    void operator()(uint64_t& st, double& x, double& y, double& z) const {
        const double sign = (st++ % (out + back)) < out ? 1.0 : -1.0;
        x = static_cast<float>(x + sign * dx);
        y = static_cast<float>(y + sign * dy);
        z = static_cast<float>(z + sign * dz);
    }
};

TEST(FreeWalk, ZigzagWalksEndWhereSingleStepsEnd) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 20000; ++trial) {
        double dx = unit(rng), dy = unit(rng), dz = unit(rng);
        const double norm = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double length = 0.5 * std::sqrt(2.0) * (trial % 2 == 0 ? 1.0 : 0.5 + 0.5 * std::fabs(unit(rng)));
        dx *= length / norm, dy *= length / norm, dz *= length / norm;
        const uint64_t out = 1 + rng() % 24;
        const zigzag_stepper step{dx, dy, dz, out, out > 1 ? rng() % out : 0};
        dla::free_walk start{};
        start.state = rng() % 1000;
        start.x = static_cast<float>(10 * unit(rng));
        start.y = static_cast<float>(10 * unit(rng));
        start.z = static_cast<float>(10 * unit(rng));
        const double r = 0.3 + 30 * std::fabs(unit(rng));
        const double kill = 15.0 + 30 * std::fabs(unit(rng));
        expectGroupsMatchSingles(step, start, r, kill, trial);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
