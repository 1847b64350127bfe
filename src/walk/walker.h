// The walker: releases, steps, kills and joins gliders until the cluster has grown.
#pragma once

#include <cstdint>
#include <cstdio>

#include "console.h"
#include "geometry.h"
#include "llist.h"
#include "particle.h"
#include "povout.h"
#include "run_observer.h"
#include "step.h"
#include "walk_params.h"

namespace dla {

// The plain construction loop: every query scans the whole cluster. It adds p.num_particles
// gliders to cluster, writes the running count to console after each join and applies rules
// for each joined glider through scene, and tells observer, when there is one, of each join and
// of long walks. The random source must be seeded.
void construct(const walk_params& p, LList<particle>& cluster, LList<drawrule>& rules, povout& scene,
               std::FILE* console, run_observer* observer = nullptr);

}  // namespace dla
