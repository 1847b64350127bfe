// The distances an indexed walk keeps to. They follow the cluster's radius max_rad, so they
// change only when a glider joins farther out than any before it.
#pragma once

#include <cstdint>

#include "walk_params.h"

namespace dla {

struct walk_limits {
    double release_distance = 0;       // R: releases lie on the sphere of radius R, widened in z
    double kill_distance = 0;          // K: a glider whose float distance exceeds it is killed
    double kill_sum = 0;               // the kill test exactly: killed when the sum of squares reaches it
    double safe_kill_distance = 0;     // within this true distance of the origin, never killed
    double certain_kill_distance = 0;  // beyond this one, always killed
    double longest_step = 0;           // the farthest one step moves a glider, its rounding included

    // Half the side of the cube about the origin the bound grids must cover: every release point
    // and every position short of a kill.
    double gridHalfSide() const;
};

walk_limits walkLimits(int32_t max_rad, const walk_params& p);

// The smallest sum of squares s for which float(sqrt(s)) > K, so that the kill test
// disto(glider) > K is exactly s >= killThreshold(K), with no square root.
double killThreshold(double K);

}  // namespace dla
