// The construction loop on the spatial index: the same draws, steps and joins as the plain loop,
// with each step brought close to the cost of its random draws.
#pragma once

#include <cstdio>

#include "llist.h"
#include "particle.h"
#include "povout.h"
#include "varfile.h"

namespace dla {

// Writes exactly what construct() writes, to the byte.
void constructIndexed(const settings& s, LList<particle>& cluster, LList<drawrule>& rules,
                      povout& scene, std::FILE* console);

}  // namespace dla
