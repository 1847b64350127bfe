// The construction loop on the spatial index: the same draws, steps and joins as the plain loop,
// with each step brought close to the cost of its random draws.
#pragma once

#include "indexed_walk.h"
#include "llist.h"
#include "particle.h"
#include "run_observer.h"
#include "walk_params.h"

namespace dla {

// Grows the cluster construct() grows and tells observer what construct() tells it, join for
// join, with the same totals; totals, when given, counts what the walk did.
void constructIndexed(const walk_params& p, uint64_t& random, LList<particle>& cluster, run_observer& observer,
                      walk_stats* totals = nullptr);

}  // namespace dla
