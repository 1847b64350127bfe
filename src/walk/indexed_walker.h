// The construction loop on the spatial index: the same draws, steps and joins as the plain loop,
// with each step brought close to the cost of its random draws.
#pragma once

#include <cstdio>

#include "indexed_walk.h"
#include "llist.h"
#include "particle.h"
#include "povout.h"
#include "run_observer.h"
#include "walk_params.h"

namespace dla {

// Writes exactly what construct() writes, to the byte, and tells observer what construct() tells
// it, with the same totals.
void constructIndexed(const walk_params& p, LList<particle>& cluster, LList<drawrule>& rules,
                      povout& scene, std::FILE* console, walk_stats* totals = nullptr,
                      run_observer* observer = nullptr);

}  // namespace dla
