// The walker: releases, steps, kills and joins gliders until the cluster has grown.
#pragma once

#include <cstdint>

#include "geometry.h"
#include "llist.h"
#include "particle.h"
#include "run_observer.h"
#include "step.h"
#include "varfile.h"

namespace dla {

// The plain construction loop: every query scans the whole cluster. It adds s.num_particles
// gliders to cluster and tells observer of each join and of long walks. The random source must
// be seeded.
void construct(const settings& s, LList<particle>& cluster, run_observer& observer);

}  // namespace dla
