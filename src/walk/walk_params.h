// What a walk and a construction loop read of a run: the counts, distances and step sizes, in the
// types the step arithmetic rounds them in. Made once a run, from the settings after their
// defaults, by setUpWalk (walk_setup.h), which refuses what no walk can take.
#pragma once

#include <cstdint>

namespace dla {

struct walk_params {
    int32_t num_particles = 0;   // gliders to join
    float release_offset = 0;    // releases lie this far beyond the cluster's radius
    float kill_offset = 0;       // gliders die this far beyond the release distance
    int32_t min_adja = 0;        // a glider joins touching from min_adja
    int32_t max_adja = 0;        // to max_adja particles; more crowd it out
    float threshold = 0;         // the band about distance 1 in which a particle touches
    float velocity = 0;          // the step's length in each coordinate's sine or cosine
    float max_turn = 0;          // the step angles' range, in radians
    int32_t grad = 0;            // angle steps per radian
};

}  // namespace dla
