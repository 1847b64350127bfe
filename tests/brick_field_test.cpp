// The sparse bound grid never overstates a distance, as its cube grows; the check that says so
// fails a bound a little too large and one that misses particles; and it bounds exactly as the
// dense grid does where both have cells of the same edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "brick_field.h"
#include "cluster_index.h"
#include "distance_field.h"

namespace {

constexpr double cell = 2, cap = 12, quantum = 1.0 / 8;

// A clumpy random cluster: particles near earlier ones, so that some cells lie right beside
// particles and others deep in voids.
std::vector<dla::particle> clumps(std::mt19937& rng, int count, double scale) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<dla::particle> points;
    points.emplace_back(0.0f, 0.0f, 0.0f);
    while (static_cast<int>(points.size()) < count) {
        const dla::particle& from = points[rng() % points.size()];
        const double reach = (rng() % 8 == 0) ? scale : 2.5;
        points.emplace_back(static_cast<float>(from.x + reach * unit(rng)), static_cast<float>(from.y + reach * unit(rng)),
                            static_cast<float>(from.z + reach * unit(rng)));
    }
    // Outward, as a cluster grows, so that a cube that follows the cluster grows all the while.
    std::sort(points.begin(), points.end(), [](const dla::particle& a, const dla::particle& b) {
        return dla::sumOfSquares(a.x, a.y, a.z) < dla::sumOfSquares(b.x, b.y, b.z);
    });
    return points;
}

double outer(const std::vector<dla::particle>& points, size_t n) {
    double r = 0;
    for (size_t i = 0; i < n; ++i) r = std::max(r, std::sqrt(dla::sumOfSquares(points[i].x, points[i].y, points[i].z)));
    return r;
}

// Glider positions (floats, as a glider holds them) near the cluster and in its voids, each
// with its true distance to the nearest particle; and how many of them a bound overstates.
struct probe {
    float x, y, z;
    double nearest;
};

std::vector<probe> probes(std::mt19937& rng, const std::vector<dla::particle>& points, int count) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<probe> out;
    for (int q = 0; q < count; ++q) {
        const dla::particle& near = points[rng() % points.size()];
        const double spread = (q % 4 == 0) ? 30.0 : 5.0;
        probe g{static_cast<float>(near.x + spread * unit(rng)), static_cast<float>(near.y + spread * unit(rng)),
                static_cast<float>(near.z + spread * unit(rng)), 1e300};
        if (q % 5 == 0) {  // on a cell wall, where a cell's bound is tightest
            g.x = static_cast<float>(cell * std::round(g.x / cell));
            g.y = static_cast<float>(cell * std::round(g.y / cell));
        }
        for (const dla::particle& p : points) {
            const double dx = static_cast<double>(g.x) - p.x, dy = static_cast<double>(g.y) - p.y,
                         dz = static_cast<double>(g.z) - p.z;
            g.nearest = std::min(g.nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        out.push_back(g);
    }
    return out;
}

int overstated(const std::vector<probe>& at, const std::function<double(const probe&)>& bound) {
    int over = 0;
    for (const probe& g : at)
        if (bound(g) > g.nearest) ++over;
    return over;
}

// Grown as the jump model grows it: the cube made to cover the cluster and its cap before each
// particle is stamped, so that it grows many times and keeps the bricks it had; and grown behind
// the cluster (as where the kill distance limits it), so that stamps are cut at its edge and the
// cells a growth adds must take the earlier particles' stamps. Against the
// brute-force distance from many positions: no bound above it, most within a cell's diagonal of
// it. The same check fails a bound one quantum too large, and a grid that has missed the last
// tenth of the particles (the fault of a stamp lost when the cube grows).
TEST(BrickField, NeverOverstatesTheDistanceAndTheCheckHasPower) {
    std::mt19937 rng(11);
    for (const double scale : {6.0, 20.0, 60.0}) {
        const std::vector<dla::particle> points = clumps(rng, 1500, scale);
        dla::cluster_index index(0.36f);
        dla::brick_field field(cell, cap, quantum), behind(cell, cap, quantum), stale(cell, cap, quantum);
        const size_t stale_from = points.size() - points.size() / 10;
        for (size_t i = 0; i < points.size(); ++i) {
            index.add(points[i]);
            const double half = outer(points, i + 1) + cap + 4;
            field.cover(half, index);
            field.add(index);
            behind.cover(0.7 * outer(points, i + 1) + 1, index);
            behind.add(index);
            if (i < stale_from) {
                stale.cover(half, index);
                stale.add(index);
            }
        }
        const std::vector<probe> at = probes(rng, points, 6000);
        auto bound = [&](const probe& g) { return field.bound(g.x, g.y, g.z); };
        EXPECT_EQ(overstated(at, bound), 0) << "scale " << scale;
        EXPECT_EQ(overstated(at, [&](const probe& g) { return behind.bound(g.x, g.y, g.z); }), 0) << "scale " << scale;
        int tight = 0, capped = 0;
        for (const probe& g : at) {
            const double b = bound(g);
            EXPECT_LE(b, cap);
            if (g.nearest < cap - 4 && b >= g.nearest - 2 * std::sqrt(3.0) * cell / 2 - 2 * quantum) ++tight;
            if (g.nearest >= cap + 2 * std::sqrt(3.0) && b == cap) ++capped;
        }
        EXPECT_GT(tight, 2000) << "bounds this loose let a glider jump no sooner, at scale " << scale;
        if (scale > 6) {
            EXPECT_GT(capped, 100) << "far from the cluster the bound is the cap, at scale " << scale;
        }
        EXPECT_GT(overstated(at, [&](const probe& g) { return bound(g) + quantum; }), 10) << "scale " << scale;
        EXPECT_GT(overstated(at, [&](const probe& g) { return stale.bound(g.x, g.y, g.z); }), 10) << "scale " << scale;
    }
}

// Where the dense grid's cells are 2 wide too (a small cube), both grids give the same bound
// everywhere inside both cubes: the sparse one stamps the same cells with the same arithmetic.
// Outside its cube each gives 0.
TEST(BrickField, BoundsAsTheDenseGridWithCellsAsSmall) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const std::vector<dla::particle> points = clumps(rng, 800, 8.0);
    ASSERT_LT(outer(points, points.size()), 50);
    dla::cluster_index index(0.05f);
    dla::brick_field sparse(cell, cap, quantum);
    dla::distance_field dense(dla::fine_grid);
    sparse.cover(75.0, index);
    dense.cover(90.0, index);  // within the dense grid's budget for 2-wide cells
    for (const dla::particle& p : points) {
        index.add(p);
        sparse.add(index);
        dense.add(index);
    }
    ASSERT_EQ(sparse.cellEdge(), cell);
    int differ = 0, compared = 0;
    for (int q = 0; q < 200000; ++q) {
        const double spread = q % 2 == 0 ? 75.0 : 10.0;  // half of them near the middle, where particles are
        const double x = spread * unit(rng), y = spread * unit(rng), z = spread * unit(rng);
        const double a = sparse.bound(x, y, z), b = dense.bound(x, y, z);
        if (a < cap) ++compared;
        if (a != b) ++differ;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(compared, 20000) << "too few positions near particles to compare";
    EXPECT_EQ(sparse.bound(1e7, 0, 0), 0);
    EXPECT_EQ(sparse.bound(NAN, 0, 0), 0);
}

// A cluster with a particle far out (a seed, say) asks for a cube larger than the table's budget:
// the cube stops there, keeps its bounds near the other particles, and bounds nothing beyond.
TEST(BrickField, AFarParticleLeavesTheCubeWithinItsBudget) {
    std::mt19937 rng(8);
    const std::vector<dla::particle> points = clumps(rng, 300, 6.0);
    dla::cluster_index index(0.05f);
    dla::brick_field field(cell, cap, quantum), near_only(cell, cap, quantum);
    near_only.cover(200.0, index);
    for (const dla::particle& p : points) {
        index.add(p);
        near_only.add(index);
    }
    index.add(dla::particle(5e6f, 0.0f, 0.0f));
    field.cover(5e6 + cap + 4, index);
    EXPECT_LT(field.bytes(), size_t{64} << 20);
    const std::vector<probe> at = probes(rng, points, 3000);
    int differ = 0;
    for (const probe& g : at)
        if (field.bound(g.x, g.y, g.z) != near_only.bound(g.x, g.y, g.z)) ++differ;
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(field.bound(5e6, 0, 0), 0);
    EXPECT_EQ(field.bound(5e6 + 40, 0, 0), 0);
}

}  // namespace
