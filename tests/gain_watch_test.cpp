// When the workers walk and when they stand, on made-up clocks: turns of a window, a stand-down
// where they gain too little that grows from 4 to 16 to 64 windows, a fresh start once they pay
// again, and a gain near the bar held against a fresh figure alone.
#include "gain_watch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Joins every eighth of a window (a binary fraction: the windows end exactly), the committer
// walking rate draws a window: whether the workers walk after each join.
struct run_of_joins {
    explicit run_of_joins(dla::gain_watch& w) : watch(w) {}
    dla::gain_watch& watch;
    uint64_t draws = 0;
    double time = 0;
    std::string walked;  // 'w' for each join after which the workers walk, '.' for alone
    void joins(int n, double rate) {
        for (int i = 0; i < n; ++i) {
            time += 0.125;
            draws += static_cast<uint64_t>(rate / 8);
            walked += watch.atJoin(draws, time) ? 'w' : '.';
        }
    }
};

// "7w32." is seven 'w' and 32 '.'.
std::string spelled(const std::string& runs) {
    std::string out;
    for (size_t i = 0; i < runs.size();) {
        const size_t digits = runs.find_first_not_of("0123456789", i);
        out.append(std::stoul(runs.substr(i, digits - i)), runs[digits]);
        i = digits + 1;
    }
    return out;
}

TEST(GainWatch, StandsDownForLongerEachTimeTheWorkersGainTooLittle) {
    dla::gain_watch watch(15, 1.0);
    run_of_joins run(watch);
    run.joins(16, 1000);  // alone before they start: the rate is measured
    EXPECT_EQ(run.walked, spelled("16."));
    EXPECT_DOUBLE_EQ(watch.aloneRate(), 1000);
    watch.walk(run.draws, run.time);
    run.walked.clear();
    run.joins(8, 1400);  // 1.4 times as fast: not enough on 15 threads
    EXPECT_NEAR(watch.lastGain(), 1.4, 1e-9);
    run.joins(32, 1000);  // four windows alone, then a turn of them again
    run.joins(8, 1400);
    run.joins(128, 1000);  // sixteen windows alone
    run.joins(8, 1400);
    run.joins(512, 1000);  // and then 64 at most, however often they fail
    run.joins(8, 1400);
    run.joins(512, 1000);
    EXPECT_EQ(run.walked, spelled("7w32.8w128.8w512.8w512.1w"));
    EXPECT_EQ(watch.standDowns(), 4);
}

TEST(GainWatch, WorkersThatPayWalkOnAndTheStandDownStartsShortAgain) {
    dla::gain_watch watch(15, 1.0);
    run_of_joins run(watch);
    run.joins(16, 1000);
    watch.walk(run.draws, run.time);
    run.walked.clear();
    run.joins(8, 1000);  // no gain: four windows alone
    run.joins(32, 1000);
    run.joins(8, 1000);  // again: sixteen
    run.joins(128, 1000);
    run.joins(24, 1600);  // they pay: they walk on
    run.joins(8, 1000);   // and the next stand-down is four windows again
    run.joins(32, 1000);
    EXPECT_EQ(run.walked, spelled("7w32.8w128.32w32.1w"));
}

// The committer alone grows faster as the cluster grows (here from 1000 to 1800 draws a window),
// so a gain of 2 against the figure of the start is one of 1.1 in truth: once the figure is 16
// windows old, a window alone measures it again, and the workers' next turn stands them down. A
// gain of 4, far above the bar, walks on without a look.
TEST(GainWatch, ADoubtfulGainIsHeldAgainstAFreshFigureAlone) {
    dla::gain_watch watch(15, 1.0);
    run_of_joins run(watch);
    run.joins(16, 1000);  // measured at the end of the first window, 1.125
    watch.walk(run.draws, run.time);
    run.walked.clear();
    run.joins(128, 2000);  // the turn that ends at 18, 16.875 windows on, looks again
    run.joins(8, 1800);
    EXPECT_DOUBLE_EQ(watch.aloneRate(), 1800);
    run.joins(8, 2000);
    EXPECT_NEAR(watch.lastGain(), 2000.0 / 1800, 1e-9);
    EXPECT_EQ(run.walked, spelled("127w1.7.1w7w1."));
    EXPECT_EQ(watch.standDowns(), 1);

    dla::gain_watch paying(15, 1.0);
    run_of_joins far(paying);
    far.joins(16, 1000);
    paying.walk(far.draws, far.time);
    far.walked.clear();
    far.joins(512, 4000);
    EXPECT_EQ(far.walked, spelled("512w"));
}

// Small thread counts stand down only where the workers slow the run. With no alone rate yet
// (the workers walked from the first join), a fifth of a window alone measures one first; a
// stretch alone of a tenth of a window before the workers start is enough to measure it.
TEST(GainWatch, FewThreadsKeepAnyGainAndAnUnmeasuredRunMeasuresFirst) {
    dla::gain_watch watch(3, 1.0);
    run_of_joins run(watch);
    watch.walk(0, 0);
    run.joins(8, 1100);  // nothing to compare with: a short turn alone
    run.joins(2, 1000);
    run.joins(8, 1100);  // 1.1 times as fast: kept on three threads
    run.joins(8, 900);   // slower than alone: they stand
    EXPECT_EQ(run.walked, spelled("7w2.16w1."));

    dla::gain_watch short_start(15, 1.0);
    run_of_joins alone(short_start);
    alone.joins(2, 1000);
    short_start.walk(alone.draws, alone.time);
    EXPECT_DOUBLE_EQ(short_start.aloneRate(), 1000);
}

}  // namespace
