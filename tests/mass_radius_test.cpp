// The mass-radius fit on point sets of known dimension: its estimate within stated tolerances,
// and its error bar covering the truth as often as a standard error should, which a bar half as
// wide does not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "mass_radius.h"

namespace dla {
namespace {

constexpr double pi = 3.141592653589793;

// Uniform on [0, 1) from the generator's bits, the same on every library.
double uniform(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1p-53; }

// A random direction in d = 1, 2 or 3 dimensions (x; x and z; all three).
void direction(std::mt19937_64& rng, int d, double v[3]) {
    v[0] = v[1] = v[2] = 0;
    if (d == 1) {
        v[0] = uniform(rng) < 0.5 ? -1 : 1;
    } else if (d == 2) {
        const double a = 2 * pi * uniform(rng);
        v[0] = std::cos(a), v[2] = std::sin(a);
    } else {
        const double z = 2 * uniform(rng) - 1, a = 2 * pi * uniform(rng), s = std::sqrt(1 - z * z);
        v[0] = s * std::cos(a), v[1] = s * std::sin(a), v[2] = z;
    }
}

// n points about the origin (the first of them at it) whose count within r grows as r^dimension
// up to radius 100: in `space` dimensions, at distance 100 U^(1 / dimension). With dimension
// equal to space this is the filled line, disc or ball; below it, a random set of that mass
// dimension.
std::vector<particle> pointSet(std::mt19937_64& rng, int space, double dimension, int n) {
    std::vector<particle> points{particle(0, 0, 0)};
    for (int i = 1; i < n; ++i) {
        double v[3];
        direction(rng, space, v);
        const double r = 100 * std::pow(uniform(rng), 1 / dimension);
        points.emplace_back(static_cast<float>(r * v[0]), static_cast<float>(r * v[1]), static_cast<float>(r * v[2]));
    }
    return points;
}

const double origin[3] = {0, 0, 0};

// The fit's own range on 20,000 points: 3 "bond lengths" of 2 out to half the farthest point
// (about 50), over three octaves. Each estimate is within 3 of its errors and 0.1 of the truth.
TEST(MassRadius, SetsOfKnownDimension) {
    const struct {
        const char* name;
        int space;
        double dimension;
    } sets[] = {{"line", 1, 1}, {"disc", 2, 2}, {"ball", 3, 3}, {"random set of dimension 2.5", 3, 2.5},
                {"random set of dimension 1.7 in a plane", 2, 1.7}};
    std::mt19937_64 rng(2027);
    for (const auto& s : sets) {
        const mass_radius_fit m = massRadiusFit(pointSet(rng, s.space, s.dimension, 20000), origin, 2.0);
        ASSERT_TRUE(m.defined) << s.name;
        EXPECT_NEAR(m.dimension, s.dimension, 0.1) << s.name;
        EXPECT_NEAR(m.dimension, s.dimension, 3 * m.error) << s.name;
        EXPECT_GT(m.error, 0) << s.name;
        EXPECT_DOUBLE_EQ(m.r_lowest, 6.0) << s.name;
        EXPECT_LE(m.r_highest, 50.0) << s.name;
        EXPECT_GT(m.r_highest, 50.0 / std::exp2(0.25)) << s.name;
        EXPECT_EQ(m.fit_first, mass_table_steps_inside);
        EXPECT_GE(m.fit_last - m.fit_first + 1, 3 * mass_radii_per_octave + 1) << s.name;
        ASSERT_EQ(m.local_slopes.size() + 1, m.radii.size());
        for (size_t i = 0; i + 1 < m.radii.size(); ++i) EXPECT_GT(m.radii[i + 1], m.radii[i]);
    }
}

// Over 400 draws of 3,000 points each (a ball, and a set of dimension 2.5), the truth lies within
// one standard error in at least 50 % of them and within two in at least 85 % (a normal error:
// 68 % and 95 %; these draws give 59 % and 91 % for the ball, 66 % and 95 % for 2.5, each share
// within about 2.5 % of its own). The bar at half its width falls below both bounds: they tell
// a standard error that is too small.
TEST(MassRadius, ErrorBarCoversTheTruth) {
    for (const double dimension : {3.0, 2.5}) {
        std::mt19937_64 rng(7);
        constexpr int draws = 400;
        int one = 0, two = 0, half_one = 0, half_two = 0;
        for (int i = 0; i < draws; ++i) {
            const mass_radius_fit m = massRadiusFit(pointSet(rng, 3, dimension, 3000), origin, 2.0);
            ASSERT_TRUE(m.defined);
            const double miss = std::fabs(m.dimension - dimension);
            one += miss <= m.error;
            two += miss <= 2 * m.error;
            half_one += miss <= m.error / 2;
            half_two += miss <= m.error;
        }
        EXPECT_GE(one, draws * 50 / 100) << dimension;
        EXPECT_GE(two, draws * 85 / 100) << dimension;
        EXPECT_LT(half_one, draws * 50 / 100) << dimension;
        EXPECT_LT(half_two, draws * 85 / 100) << dimension;
    }
}

// Too small a set, or no bond length, gives no fit; a hollow centre gives a table with no
// slope where nothing is counted, and a fit from where counting begins.
TEST(MassRadius, UndefinedAndHollow) {
    std::mt19937_64 rng(3);
    const std::vector<particle> ball = pointSet(rng, 3, 3, 2000);
    EXPECT_FALSE(massRadiusFit(ball, origin, 0).defined);
    EXPECT_FALSE(massRadiusFit(ball, origin, 20).defined) << "60 to 50: no range";
    EXPECT_FALSE(massRadiusFit({}, origin, 1).defined);
    EXPECT_TRUE(massRadiusFit(ball, origin, 8).defined) << "24 to 50: an octave";

    std::vector<particle> shell;
    for (const particle& p : ball)
        if (p.x * p.x + p.y * p.y + p.z * p.z > 900) shell.push_back(p);
    const double far[3] = {500, 0, 0};
    const mass_radius_fit m = massRadiusFitOver(shell, far, 380, 620, 9);
    ASSERT_TRUE(m.defined);
    EXPECT_TRUE(std::isnan(m.local_slopes[0])) << "nothing within 380 of (500, 0, 0)";
    EXPECT_EQ(m.counts[0], 0);
}

TEST(MassRadius, MeanAndErrorByHand) {
    const mean_error e = meanAndError({1, 2, 3, 4});
    EXPECT_DOUBLE_EQ(e.mean, 2.5);
    EXPECT_DOUBLE_EQ(e.error, std::sqrt(5.0 / 3.0 / 4.0));
    EXPECT_EQ(meanAndError({7}).error, 0);
    EXPECT_DOUBLE_EQ(leastSquaresSlope({0, 1, 2}, {1, 3, 5}), 2.0);
}

}  // namespace
}  // namespace dla
