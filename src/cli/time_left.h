// How long a run has left. The cost of a glider grows with the cluster (the time so far grows
// about as the count to the power 1.3 to 2.2, by the settings), so the count times the mean cost
// so far falls far short: at half the count only a fifth to a third of the time has passed. The
// estimate fits the time so far as a power of the count over the recent joins and follows that
// power to the total. The time so far is smooth where the cost of each glider is not, so the fit
// holds steadier than one of the costs themselves.
#pragma once

#include <cstdint>
#include <vector>

namespace dla {

class time_left_estimate {
public:
    // count gliders had joined seconds after the start. Counts come in rising order; samples are
    // kept about one per cent of the count apart, so a long run keeps a few thousand at most.
    void add(int32_t count, double seconds);

    // The cost per glider as a * n^b seconds at count n, from the fit of the time so far; false
    // while the samples are too few to tell.
    bool fit(double& a, double& b) const;

    // Seconds from the highest count added until total gliders have joined; negative until the
    // estimate can be trusted: a tenth of the total has joined, and the fits over the last half
    // and the last three quarters of the count agree within a third.
    double secondsLeft(int32_t total) const;

private:
    struct sample {
        int32_t count;
        double seconds;
    };
    // The power p of seconds = c * count^p over the samples from share of the newest count on.
    bool power(double share, double& p) const;
    // Seconds from the highest count added to total, the time so far growing as count^p.
    double leftWith(double p, int32_t total) const;

    std::vector<sample> samples_;
    int32_t latest_ = 0;  // the highest count added, kept or not
};

}  // namespace dla
