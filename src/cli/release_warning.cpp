#include "release_warning.h"

#include <cmath>
#include <string>
#include <utility>

#include "geometry.h"
#include "step.h"

namespace dla {

namespace {

const double root2_less_1 = std::sqrt(2.0) - 1;

}  // namespace

bool releasesBeyondKill(int32_t max_rad, const walk_params& p) {
    return releaseDistance(max_rad, p) * root2_less_1 > static_cast<double>(p.kill_offset);
}

double radiusReleasesStayWithin(const walk_params& p) {
    return static_cast<double>(p.kill_offset) / root2_less_1 - static_cast<double>(p.release_offset);
}

release_warning::release_warning(messages& say, const walk_params& p, std::function<void()> before)
    : say_(say), params_(p), before_(std::move(before)) {}

void release_warning::begin() { check(1); }

void release_warning::joined(int32_t count, particle glider, LList<particle>&, const walk_counters&) {
    // The walk's own radius: the integer part of the farthest join's distance.
    max_rad_ = raisedRadius(max_rad_, disto(glider));
    check(count + 1);
}

void release_warning::check(int32_t next_glider) {
    if (fired_ || next_glider > params_.num_particles || !releasesBeyondKill(max_rad_, params_)) return;
    fired_ = true;
    if (before_) before_();
    const double R = releaseDistance(max_rad_, params_), K = killDistance(max_rad_, params_);
    say_.warn(-1,
              "from glider " + std::to_string(next_glider) + " on, release points lie beyond the kill distance (they reach " +
                  shortNumber(R * std::sqrt(2.0)) + " from the origin, and a glider beyond " + shortNumber(K) +
                  " is killed): a release far from the xy plane dies at its first step, most of them once the radius"
                  " passes 4.5 times killoffset, and the cluster flattens toward the xy plane; a killoffset above 0.42 x"
                  " (the final radius + releaseoffset) avoids it (killoffset " +
                  shortNumber(params_.kill_offset) + " keeps radii up to " +
                  shortNumber(std::floor(radiusReleasesStayWithin(params_))) +
                  " clear; examples/classic.dla has killoffset 100; see docs/science.md)",
              "releases beyond the kill distance from glider " + std::to_string(next_glider));
}

}  // namespace dla
