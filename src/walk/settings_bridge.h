// The walk parameters of settings, for the construction loops' entry points until they take the
// parameters themselves.
#pragma once

#include "varfile.h"
#include "walk_params.h"

namespace dla {

inline walk_params walkParamsOf(const settings& s) {
    walk_params p;
    p.num_particles = s.num_particles;
    p.release_offset = s.release_radius;
    p.kill_offset = s.kill_offset;
    p.min_adja = s.min_adja;
    p.max_adja = s.max_adja;
    p.threshold = s.threshold;
    p.velocity = s.velocity;
    p.max_turn = s.max_turn;
    p.grad = s.grad;
    return p;
}

}  // namespace dla
