// The estimate of the time left: the cost of the recent gliders as a power of the count, carried
// on to the total at a power drawn halfway to that of whole runs, and shown only once it can be
// trusted.
#include "time_left.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dla {
namespace {

// A run whose glider n costs c * n^b seconds exactly, sampled at every join up to `now`.
time_left_estimate runOf(double c, double b, int now, double noise = 0) {
    time_left_estimate e;
    double t = 0;
    for (int n = 1; n <= now; ++n) {
        // A fixed pattern of chance variation, up and down by `noise`.
        const double wobble = 1 + noise * ((n * 7919 % 13) / 6.0 - 1);
        t += c * std::pow(n, b) * wobble;
        e.add(n, t);
    }
    return e;
}

double exactLeft(double c, double b, int now, int total) {
    double left = 0;
    for (int n = now + 1; n <= total; ++n) left += c * std::pow(n, b);
    return left;
}

// The rate shown follows the run's own power; the time left carries on at a power halfway to
// the usual 1.3 of whole runs, so it is exact for that power and near for those beside it (at half
// way a power 0.6 away says about 1.2 times too little or too much), while a run whose gliders
// never grow dearer hears about 1.6 times its time left.
TEST(TimeLeft, FollowsACostThatGrowsWithTheCount) {
    const struct {
        double power, low, high;  // the estimate at half way against the truth
    } cases[] = {{1.3, 0.98, 1.02}, {0.7, 1.05, 1.33}, {1.9, 0.75, 0.95}, {0.0, 1.4, 1.7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.power);
        const time_left_estimate e = runOf(1e-6, c.power, 10000);
        double a = 0, fitted = 0;
        ASSERT_TRUE(e.fit(a, fitted));
        EXPECT_NEAR(fitted, c.power, 0.02);
        const double want = exactLeft(1e-6, c.power, 10000, 20000);
        EXPECT_GE(e.secondsLeft(20000), c.low * want);
        EXPECT_LE(e.secondsLeft(20000), c.high * want);
        EXPECT_EQ(e.secondsLeft(10000), 0);
    }
}

// At half the count with a cost growing as n^1.4, count x mean says the time so far again;
// the fit says about four times that, which is what the run then takes.
TEST(TimeLeft, FarFromCountTimesMean) {
    const time_left_estimate e = runOf(1e-6, 1.4, 10000, 0.3);
    double so_far = 0;
    for (int n = 1; n <= 10000; ++n) so_far += 1e-6 * std::pow(n, 1.4);
    const double want = exactLeft(1e-6, 1.4, 10000, 20000);
    EXPECT_GT(want, 3.5 * so_far);
    EXPECT_NEAR(e.secondsLeft(20000), want, 0.1 * want);
}

TEST(TimeLeft, UnknownUntilThereIsEnoughToGoOn) {
    time_left_estimate e;
    EXPECT_LT(e.secondsLeft(100), 0);
    e.add(1, 0.1);
    e.add(2, 0.2);
    EXPECT_LT(e.secondsLeft(100), 0);
    // Counts that do not rise, and samples closer than one per cent, are not kept.
    time_left_estimate same;
    for (int i = 0; i < 10; ++i) same.add(5, 0.1 * i);
    EXPECT_LT(same.secondsLeft(100), 0);
    // Not before 15 % of the run, however good the fit.
    EXPECT_LT(runOf(1e-6, 1.0, 1499).secondsLeft(10000), 0);
    EXPECT_GT(runOf(1e-6, 1.0, 1500).secondsLeft(10000), 0);
}

// A run whose gliders grow ten times dearer at 4,000 (the machine taken by other work, say): the
// fits over the last half and the last three quarters of the count part, and the estimate is
// withdrawn soon after; once the new pace holds over both it is back, and near.
TEST(TimeLeft, WithdrawnWhileThePaceChanges) {
    time_left_estimate e;
    double t = 0;
    int withdrawn_at = 0;
    for (int n = 1; n <= 18000; ++n) {
        t += n < 4000 ? 1e-4 : 1e-3;
        e.add(n, t);
        if (n == 3999) {
            EXPECT_GE(e.secondsLeft(20000), 0);
        }
        if (withdrawn_at == 0 && n >= 4000 && e.secondsLeft(20000) < 0) withdrawn_at = n;
    }
    EXPECT_GT(withdrawn_at, 0);
    EXPECT_LT(withdrawn_at, 4400);
    // 2 s are left; a line with a kink is no power, so the fit is near, not exact.
    EXPECT_GT(e.secondsLeft(20000), 0.75 * 2.0);
    EXPECT_LT(e.secondsLeft(20000), 1.33 * 2.0);
}

}  // namespace
}  // namespace dla
