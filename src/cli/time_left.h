// How long a run has left. The cost of a glider grows with the cluster (about as the count to the
// power 1.4 on the defaults), so the count times the mean cost so far falls far short: at half
// the count only a fifth of the time has passed. The estimate fits the cost per glider as a power
// of the count over the recent joins and adds that cost up to the total.
#pragma once

#include <cstdint>
#include <vector>

namespace dla {

class time_left_estimate {
public:
    // count gliders had joined seconds after the start. Counts come in rising order; samples are
    // kept about one per cent of the count apart, so a long run keeps a few thousand at most.
    void add(int32_t count, double seconds);

    // The fitted exponent b and scale a of the cost per glider, a * n^b seconds at count n; false
    // while the samples are too few to tell.
    bool fit(double& a, double& b) const;

    // Seconds from the highest count added until total gliders have joined; negative while the
    // samples are too few to tell.
    double secondsLeft(int32_t total) const;

private:
    struct sample {
        int32_t count;
        double seconds;
    };
    std::vector<sample> samples_;
    int32_t latest_ = 0;  // the highest count added, kept or not
};

}  // namespace dla
