// The construction loop on the spatial index: the same draws, steps and joins as the plain loop,
// with each step brought close to the cost of its random draws.
#pragma once

#include <cstdint>
#include <cstdio>

#include "llist.h"
#include "particle.h"
#include "povout.h"
#include "run_observer.h"
#include "varfile.h"

namespace dla {

// What a run's walk cost, for the benchmarks.
struct walk_stats {
    int64_t passes = 0;   // passes of all walks: one query position and, unless it joins, one step
    int64_t bounds = 0;   // passes that had to look up a new distance bound
    int64_t queries = 0;  // passes that needed the exact adjacency query
    int64_t kills = 0;    // gliders killed and released again
};

// Writes exactly what construct() writes, to the byte, and tells observer what construct() tells
// it, with the same totals.
void constructIndexed(const settings& s, LList<particle>& cluster, LList<drawrule>& rules,
                      povout& scene, std::FILE* console, walk_stats* totals = nullptr,
                      run_observer* observer = nullptr);

}  // namespace dla
