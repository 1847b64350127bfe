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

bool releasesBeyondKill(int32_t max_rad, const settings& s) {
    return releaseDistance(max_rad, s) * root2_less_1 > static_cast<double>(s.kill_offset);
}

double radiusReleasesStayWithin(const settings& s) {
    return static_cast<double>(s.kill_offset) / root2_less_1 - static_cast<double>(s.release_radius);
}

release_warning::release_warning(messages& say, const settings& s, std::function<void()> before)
    : say_(say), s_(s), before_(std::move(before)) {}

void release_warning::begin() { check(1); }

void release_warning::joined(int32_t count, particle glider, LList<particle>&, const walk_counters&) {
    // The walk's own radius: the integer part of the farthest join's distance.
    max_rad_ = raisedRadius(max_rad_, disto(glider));
    check(count + 1);
}

void release_warning::check(int32_t next_glider) {
    if (fired_ || next_glider > s_.num_particles || !releasesBeyondKill(max_rad_, s_)) return;
    fired_ = true;
    if (before_) before_();
    const double R = releaseDistance(max_rad_, s_), K = killDistance(max_rad_, s_);
    say_.warn(-1,
              "from glider " + std::to_string(next_glider) + " on, release points lie beyond the kill distance (they reach " +
                  shortNumber(R * std::sqrt(2.0)) + " from the origin, and a glider beyond " + shortNumber(K) +
                  " is killed): a release far from the xy plane dies at its first step, most of them once the radius"
                  " passes 4.5 times killoffset, and the cluster flattens toward the xy plane; a killoffset above 0.42 x"
                  " (the final radius + releaseoffset) avoids it (killoffset " +
                  shortNumber(s_.kill_offset) + " keeps radii up to " +
                  shortNumber(std::floor(radiusReleasesStayWithin(s_))) +
                  " clear; examples/classic.dla has killoffset 100; see docs/science.md)",
              "releases beyond the kill distance from glider " + std::to_string(next_glider));
}

}  // namespace dla
