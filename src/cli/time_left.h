// How long a run has left. The cost of a glider grows with the cluster (about as the count to
// the power 0.9 to 1.5, by the settings), so the count times the mean cost so far falls far short:
// at half the count only a fifth to a third of the time has passed. The estimate fits the cost
// of the recent gliders as a power of the count and carries it on to the total. Only the recent
// joins count: the pace of the first ones says little of the later ones (the workers of a run on
// many threads, say, gain more as the cluster grows). The power comes from the costs over the
// last three quarters of the count, its level from the time the last half really took (a fit of
// the logarithms of noisy costs would put it too low). The stretch behind a run at a quarter of
// its count says little of its power, so the estimate carries on halfway between the power
// fitted and the one whole runs show.
#pragma once

#include <cstdint>
#include <vector>

namespace dla {

class time_left_estimate {
public:
    // count gliders had joined seconds after the start. Counts come in rising order; samples are
    // kept about one per cent of the count apart, so a long run keeps a few thousand at most.
    void add(int32_t count, double seconds);

    // The cost per glider as a * n^b seconds at count n, from the fit over the last three
    // quarters of the count; false while the samples are too few to tell.
    bool fit(double& a, double& b) const;

    // Seconds from the highest count added until total gliders have joined; negative until the
    // estimate can be trusted: 15 % of the total has joined, and the fits of the costs over the
    // last three quarters and the last half of the count agree within a third.
    double secondsLeft(int32_t total) const;

private:
    struct sample {
        int32_t count;
        double seconds;
    };
    // A glider's cost as c * (count / newest)^b seconds, newest the newest sample's count.
    struct cost {
        double c, b;
    };
    // The power b of the costs between samples from share of the newest count on.
    bool powerOver(double share, double& power) const;
    // c for fitted.b: the time the last half of the count took.
    bool levelFor(cost& fitted) const;
    // The cost to carry on to the total: the power over share drawn halfway to the usual one,
    // at the level that fits the last half.
    bool carriedOn(double share, cost& fitted) const;
    // Seconds from the highest count added to total at that cost.
    double leftAt(const cost& fitted, int32_t total) const;

    std::vector<sample> samples_;
    int32_t latest_ = 0;  // the highest count added, kept or not
};

}  // namespace dla
