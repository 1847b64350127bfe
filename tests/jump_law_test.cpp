// The jump model's exit law held against the walk it stands for: the step's moments against
// real steps, and the exit direction and time from a ball against many real walks of the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "jump_law.h"
#include "random.h"
#include "step_tables.h"

namespace {

using dla::jump_law;
using dla::step_moments;
using dla::vec3;

// Real steps of the program's own step arithmetic, from its generator.
struct real_steps {
    dla::step_tables tables;
    dla::table_stepper by_table;
    dla::computed_stepper by_computing;
    real_steps(float turn, float velocity)
        : tables(10000, turn, velocity),
          by_table{tables.steps.data(), tables.step_mod},
          by_computing{tables.step_modulus, tables.step_width, tables.grad, velocity} {}
    void operator()(uint64_t& st, double& x, double& y, double& z) const {
        if (tables.steps.empty())
            by_computing(st, x, y, z);
        else
            by_table(st, x, y, z);
    }
};

// The moments from the draw grid against two million real steps (from the origin, so that the
// float rounding of a far position plays no part): every mean and covariance within 5 standard
// errors. A huge turn takes the closed-form sums.
TEST(JumpLaw, MomentsAreThoseOfRealSteps) {
    for (const float turn : {6.28f, 3.0f, 1.0f, 200.0f}) {
        const float velocity = 0.5f;
        const step_moments m = dla::stepMoments(10000, turn, velocity);
        const real_steps step(turn, velocity);
        uint64_t st = 12345;
        const int n = 2'000'000;
        double sum[3] = {}, sum2[3][3] = {};
        double sum4[3][3] = {};  // for the standard error of each covariance
        for (int i = 0; i < n; ++i) {
            double p[3] = {0, 0, 0};
            step(st, p[0], p[1], p[2]);
            for (int a = 0; a < 3; ++a) {
                sum[a] += p[a];
                for (int b = 0; b < 3; ++b) sum2[a][b] += p[a] * p[b], sum4[a][b] += p[a] * p[a] * p[b] * p[b];
            }
        }
        for (int a = 0; a < 3; ++a) {
            const double mean = sum[a] / n;
            const double se = std::sqrt((sum2[a][a] / n - mean * mean) / n);
            EXPECT_NEAR(m.mean[a], mean, 5 * se + 1e-12) << "turn " << turn << " axis " << a;
            for (int b = 0; b < 3; ++b) {
                const double cov = sum2[a][b] / n - mean * (sum[b] / n);
                const double se2 = std::sqrt(std::max(0.0, sum4[a][b] / n - (sum2[a][b] / n) * (sum2[a][b] / n)) / n);
                EXPECT_NEAR(m.covariance[a][b], cov, 5 * se2 + 1e-9) << "turn " << turn << " " << a << b;
            }
        }
    }
    // By hand: a full turn has no drift to speak of and v^2 / 2 in each axis; turn 3 drifts by
    // v sin(1.5) / 1.5 toward +y.
    const step_moments full = dla::stepMoments(10000, 6.2832f, 0.5f);
    EXPECT_NEAR(full.mean[1], 0, 1e-5);
    EXPECT_NEAR(full.covariance[0][0], 0.125, 1e-5);
    EXPECT_NEAR(full.covariance[1][1], 0.125, 1e-5);
    EXPECT_NEAR(dla::stepMoments(10000, 3.0f, 0.5f).mean[1], 0.5 * std::sin(1.5) / 1.5, 1e-4);
}

// The CDF of the cosine, by hand: F(w) = (exp(kappa w) - exp(-kappa)) / (2 sinh kappa), that is
// 1 - (1 - exp(kappa (w - 1))) / (1 - exp(-2 kappa)).
double lawCdf(double w, double kappa) {
    return kappa < 1e-9 ? (w + 1) / 2 : 1 - std::expm1(kappa * (w - 1)) / std::expm1(-2 * kappa);
}

TEST(JumpLaw, EigenvectorsDiagonalize) {
    const dla::mat3 a{vec3{4, 1, 0.5}, vec3{1, 3, -0.25}, vec3{0.5, -0.25, 1}};
    const dla::eigen3 e = dla::symmetricEigen(a);
    EXPECT_LE(e.values[0], e.values[1]);
    EXPECT_LE(e.values[1], e.values[2]);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) {
            double av = 0;
            for (int j = 0; j < 3; ++j) av += a[i][j] * e.vectors[j][k];
            EXPECT_NEAR(av, e.values[k] * e.vectors[i][k], 1e-12);
        }
    EXPECT_NEAR(e.values[0] + e.values[1] + e.values[2], 8, 1e-12);
}

// The von Mises-Fisher cosine: its inverse CDF against the CDF by hand, and the mean.
TEST(JumpLaw, VonMisesFisherCosine) {
    for (const double kappa : {0.0, 1e-6, 0.5, 3.0, 40.0, 700.0}) {
        for (const double u : {1e-9, 0.1, 0.5, 0.9, 1 - 1e-9}) {
            const double w = dla::vmfCosine(kappa, u);
            ASSERT_GE(w, -1);
            ASSERT_LE(w, 1);
            const double f = lawCdf(w, kappa);
            EXPECT_NEAR(f, u, 1e-6) << kappa << " " << u;
        }
    }
    EXPECT_NEAR(dla::vmfMeanCosine(1e-4), 1e-4 / 3, 1e-12);
    EXPECT_NEAR(dla::vmfMeanCosine(2.0), 1 / std::tanh(2.0) - 0.5, 1e-15);
}

// Where real walks of the step first leave the whitened ball of radius rho about their start.
struct walk_exits {
    std::vector<double> cosines;  // of the exit direction with the law's drift direction
    double mean_steps = 0;
    double rms_radius = 0;  // of the exit points: a step beyond rho, on average a fraction of one
    double mean_axis[3] = {};  // of the exit direction's components across the drift
};

walk_exits realExits(const jump_law& law, const real_steps& step, double rho, int walks, uint64_t seed) {
    walk_exits out;
    out.cosines.reserve(static_cast<size_t>(walks));
    const dla::mat3& w = law.inverseRoot();
    const vec3& d = law.driftDirection();
    uint64_t st = seed;
    int64_t steps = 0;
    for (int i = 0; i < walks; ++i) {
        double x = 0, y = 0, z = 0;
        for (;;) {
            step(st, x, y, z);
            ++steps;
            const double u[3] = {w[0][0] * x + w[0][1] * y + w[0][2] * z, w[1][0] * x + w[1][1] * y + w[1][2] * z,
                                 w[2][0] * x + w[2][1] * y + w[2][2] * z};
            const double r = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            if (r < rho) continue;
            out.cosines.push_back((u[0] * d[0] + u[1] * d[1] + u[2] * d[2]) / r);
            out.rms_radius += r * r / walks;
            for (int a = 0; a < 3; ++a) out.mean_axis[a] += (u[a] / r - out.cosines.back() * d[a]) / walks;
            break;
        }
    }
    out.mean_steps = static_cast<double>(steps) / walks;
    out.rms_radius = std::sqrt(out.rms_radius);
    return out;
}

// The one-sample Kolmogorov-Smirnov p-value (asymptotic) of the cosines against the law's CDF.
double ksPValue(std::vector<double> w, double kappa) {
    std::sort(w.begin(), w.end());
    const double n = static_cast<double>(w.size());
    double d = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        const double f = lawCdf(w[i], kappa);
        const double at = static_cast<double>(i);
        d = std::max({d, f - at / n, (at + 1) / n - f});
    }
    const double lambda = (std::sqrt(n) + 0.12 + 0.11 / std::sqrt(n)) * d;
    double p = 0;
    for (int k = 1; k < 100; ++k) p += 2 * (k % 2 == 1 ? 1 : -1) * std::exp(-2.0 * k * k * lambda * lambda);
    return std::clamp(p, 0.0, 1.0);
}

struct exit_case {
    float turn;
    double rho;  // whitened radius
};

// 20,000 real walks of the step for each case, from the centre of a whitened ball to its edge,
// against the law: the mean cosine of the exit direction with the drift within 4 standard errors
// (plus 0.5 / rho, the one step the walk overshoots the sphere by), the cosines' distribution by
// a KS test (p > 0.001), no mean exit direction across the drift (within 4 standard errors), and
// the mean steps at the walks' own exit radius (a fraction of a step beyond rho) within 2 %. With
// 4 standard errors (each failed by chance 6e-5) and KS at 0.001, the three cases' checks fail a
// right law by chance well below 1 % together; the seeds are fixed.
TEST(JumpLaw, ExitDirectionIsThatOfRealWalks) {
    const exit_case cases[] = {{6.2832f, 20}, {5.0f, 30}, {4.0f, 40}};
    const int walks = 20'000;
    for (const exit_case& c : cases) {
        const real_steps step(c.turn, 0.5f);
        const jump_law law(dla::stepMoments(10000, c.turn, 0.5f));
        ASSERT_TRUE(law.usable());
        const walk_exits real = realExits(law, step, c.rho, walks, 99);
        const double kappa = c.rho * law.drift();
        double mean = 0, var = 0;
        for (double w : real.cosines) mean += w / walks;
        for (double w : real.cosines) var += (w - mean) * (w - mean) / (walks - 1);
        const double se = std::sqrt(var / walks);
        EXPECT_NEAR(mean, dla::vmfMeanCosine(kappa), 4 * se + 0.5 / c.rho) << "turn " << c.turn;
        EXPECT_GT(ksPValue(real.cosines, kappa), 0.001) << "turn " << c.turn;
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(real.mean_axis[a], 0, 4 * std::sqrt(1.0 / walks)) << "turn " << c.turn;
        EXPECT_LT(real.rms_radius - c.rho, 1.0) << "turn " << c.turn;
        const double r = real.rms_radius * std::sqrt(law.largestVariance());
        EXPECT_NEAR(real.mean_steps / law.meanSteps(r), 1, 0.02) << "turn " << c.turn;
    }
}

// The power of the test above: the law without the drift fails it where the drift matters.
TEST(JumpLaw, ExitTestFailsTheLawWithoutDrift) {
    const real_steps step(5.0f, 0.5f);
    const jump_law wrong(dla::stepMoments(10000, 5.0f, 0.5f), true);
    const jump_law right(dla::stepMoments(10000, 5.0f, 0.5f));
    ASSERT_EQ(wrong.drift(), 0);
    // Measured along the true drift's direction, where the wrong law puts mean cosine 0.
    const walk_exits real = realExits(right, step, 30, 5'000, 7);
    EXPECT_LT(ksPValue(real.cosines, 0), 1e-6);
    // And the wrong law's own jumps, drawn and measured the same way, are far from the walks'.
    uint64_t st = 5;
    std::vector<double> drawn;
    const double r = 30 * std::sqrt(right.largestVariance());
    const vec3& d = right.driftDirection();
    for (int i = 0; i < 5'000; ++i) {
        const dla::jump_exit e = wrong.exit(st, 0, 0, 0, r);
        const dla::mat3& w = right.inverseRoot();
        double u[3];
        for (int a = 0; a < 3; ++a) u[a] = w[a][0] * e.x + w[a][1] * e.y + w[a][2] * e.z;
        drawn.push_back((u[0] * d[0] + u[1] * d[1] + u[2] * d[2]) / 30);
    }
    EXPECT_GT(ksPValue(drawn, 0), 0.001) << "the wrong law draws what it says";
}

// The law's own draws: the mean cosine and the exit radius in space.
TEST(JumpLaw, ExitsLieOnTheEllipsoidInsideTheBall) {
    const jump_law law(dla::stepMoments(10000, 3.0f, 0.5f));
    ASSERT_TRUE(law.usable());
    uint64_t st = 1;
    const double r = 10;
    double mean = 0;
    const int n = 20'000;
    for (int i = 0; i < n; ++i) {
        const dla::jump_exit e = law.exit(st, 1, 2, 3, r);
        const double dx = e.x - 1, dy = e.y - 2, dz = e.z - 3;
        ASSERT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), r * (1 + 1e-12));
        const dla::mat3& w = law.inverseRoot();
        double u[3];
        for (int a = 0; a < 3; ++a) u[a] = w[a][0] * dx + w[a][1] * dy + w[a][2] * dz;
        const double rho = r / std::sqrt(law.largestVariance());
        ASSERT_NEAR(std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]), rho, 1e-9 * rho);
        const vec3& d = law.driftDirection();
        mean += (u[0] * d[0] + u[1] * d[1] + u[2] * d[2]) / rho / n;
        ASSERT_EQ(e.steps, std::llround(law.meanSteps(r)));
    }
    const double kappa = r / std::sqrt(law.largestVariance()) * law.drift();
    EXPECT_NEAR(mean, dla::vmfMeanCosine(kappa), 0.01);
    EXPECT_GT(law.drift(), 2.0) << "turn 3 drifts by more than two standard deviations a step";
}

}  // namespace
