// The radius of gyration as a set grows and the dimension from it, on sets of known dimension
// grown outward; the gyration tensor by hand and on a turned set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "gyration.h"

namespace dla {
namespace {

constexpr double pi = 3.141592653589793;

double uniform(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1p-53; }

// n points within radius 100 of the origin whose count within r grows as r^dimension (in
// `space` dimensions), nearest first: a set grown outward, as a cluster grows.
std::vector<particle> grownSet(std::mt19937_64& rng, int space, double dimension, int n) {
    std::vector<std::pair<double, particle>> points;
    for (int i = 0; i < n; ++i) {
        const double r = 100 * std::pow(uniform(rng), 1 / dimension);
        double v[3] = {0, 0, 0};
        if (space == 1) {
            v[0] = uniform(rng) < 0.5 ? -r : r;
        } else if (space == 2) {
            const double a = 2 * pi * uniform(rng);
            v[0] = r * std::cos(a), v[2] = r * std::sin(a);
        } else {
            const double z = 2 * uniform(rng) - 1, a = 2 * pi * uniform(rng), s = std::sqrt(1 - z * z);
            v[0] = r * s * std::cos(a), v[1] = r * s * std::sin(a), v[2] = r * z;
        }
        points.emplace_back(r, particle(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])));
    }
    std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<particle> out;
    for (const auto& p : points) out.push_back(p.second);
    return out;
}

// Rg at 1, 2, 4, ... and the end; the dimension within 0.05 of the truth on 30,000 points.
TEST(Gyration, GrowthSeriesOfSetsOfKnownDimension) {
    const struct {
        const char* name;
        int space;
        double dimension;
    } sets[] = {{"line", 1, 1}, {"disc", 2, 2}, {"ball", 3, 3}, {"random set of dimension 2.5", 3, 2.5}};
    std::mt19937_64 rng(11);
    for (const auto& s : sets) {
        const std::vector<particle> points = grownSet(rng, s.space, s.dimension, 30000);
        const rg_series series = radiusOfGyrationSeries(points);
        ASSERT_EQ(series.counts.size(), 16u) << "1 to 16384, and 30000";
        EXPECT_EQ(series.counts[3], 8);
        EXPECT_EQ(series.counts.back(), 30000);
        EXPECT_EQ(series.radii[0], 0) << "one point";
        const rg_fit f = rgDimension(series);
        ASSERT_TRUE(f.defined) << s.name;
        EXPECT_EQ(f.n_lowest, rg_fit_fewest);
        EXPECT_EQ(f.n_highest, 30000);
        EXPECT_EQ(f.counts, 10);
        EXPECT_NEAR(f.dimension, s.dimension, 0.05) << s.name;
        EXPECT_NEAR(f.dimension, s.dimension, 4 * f.error) << s.name;
    }
    EXPECT_FALSE(rgDimension(radiusOfGyrationSeries(grownSet(rng, 3, 3, 200))).defined) << "64 to 200: three counts";
    EXPECT_TRUE(radiusOfGyrationSeries({}).counts.empty());
}

// Points at +-a on x, +-b on y, +-c on z: the tensor is diagonal, a^2/3, b^2/3, c^2/3. Turned
// about two axes, the same eigenvalues. A line has asphericity 1; the axes alike, 0.
TEST(Gyration, TensorByHand) {
    auto star = [](float a, float b, float c) {
        return std::vector<particle>{particle(a, 0, 0), particle(-a, 0, 0), particle(0, b, 0),
                                     particle(0, -b, 0), particle(0, 0, c), particle(0, 0, -c)};
    };
    gyration_shape g = gyrationShape(star(3, 6, 1.5f));
    EXPECT_DOUBLE_EQ(g.eigenvalues[0], 12);
    EXPECT_DOUBLE_EQ(g.eigenvalues[1], 3);
    EXPECT_DOUBLE_EQ(g.eigenvalues[2], 0.75);
    EXPECT_DOUBLE_EQ(g.z_to_xy, 0.75 / 15);
    const double t = 15.75;
    EXPECT_DOUBLE_EQ(g.asphericity, 1 - 3 * (36 + 2.25 + 9) / (t * t));
    EXPECT_NEAR(gyrationShape(star(2, 2, 2)).asphericity, 0, 1e-15);
    EXPECT_NEAR(gyrationShape({particle(0, 0, 0), particle(1, 1, 1), particle(2, 2, 2)}).asphericity, 1, 1e-12);

    // Turned by 0.5 about z and 0.3 about x, in double, then back to float.
    std::vector<particle> turned;
    for (const particle& p : star(3, 6, 1.5f)) {
        const double x = std::cos(0.5) * p.x - std::sin(0.5) * p.y, y0 = std::sin(0.5) * p.x + std::cos(0.5) * p.y;
        const double y = std::cos(0.3) * y0 - std::sin(0.3) * p.z, z = std::sin(0.3) * y0 + std::cos(0.3) * p.z;
        turned.emplace_back(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    }
    g = gyrationShape(turned);
    EXPECT_NEAR(g.eigenvalues[0], 12, 1e-5);
    EXPECT_NEAR(g.eigenvalues[1], 3, 1e-5);
    EXPECT_NEAR(g.eigenvalues[2], 0.75, 1e-5);
}

// A filled ball's shape is a sphere's, not flattened; squashed to a fifth along z it is.
TEST(Gyration, BallAndSquashedBall) {
    std::mt19937_64 rng(5);
    std::vector<particle> ball = grownSet(rng, 3, 3, 20000);
    gyration_shape g = gyrationShape(ball);
    EXPECT_NEAR(g.z_to_xy, 0.5, 0.02);
    EXPECT_LT(g.asphericity, 0.001);
    for (particle& p : ball) p.z /= 5;
    g = gyrationShape(ball);
    EXPECT_NEAR(g.z_to_xy, 0.5 / 25, 0.002);
    EXPECT_NEAR(g.eigenvalues[0], g.eigenvalues[1], 0.05 * g.eigenvalues[0]);
    EXPECT_NEAR(g.eigenvalues[2], g.eigenvalues[0] / 25, 0.1 * g.eigenvalues[0] / 25);
}

}  // namespace
}  // namespace dla
