// The walker: releases, steps, kills and joins gliders until the cluster has grown.
#pragma once

#include <cstdint>

#include "geometry.h"
#include "llist.h"
#include "particle.h"
#include "run_observer.h"
#include "step.h"
#include "walk_params.h"

namespace dla {

// The plain construction loop: every query scans the whole cluster. It adds p.num_particles
// gliders to cluster and tells observer of each join and of long walks. random is the
// generator's state, seeded by the caller; every draw advances it.
void construct(const walk_params& p, uint64_t& random, LList<particle>& cluster, run_observer& observer);

}  // namespace dla
