/*
 * Distances are the constant 0 and the list query finds nothing; the shorter overload passes the
 * global structure to it.
 */
#include "geometry.h"

#include "cluster.h"

namespace dla {

float distance(particle, particle) { return 0; }
float disto(particle) { return 0; }
LList<particle>* getAdja(LList<particle>&, particle, int, int, float, bool&) { return nullptr; }
LList<particle>* getAdja(particle a, int min, int max, float t, bool& crowd) {
    return getAdja(structure, a, min, max, t, crowd);
}

}  // namespace dla
