// The refusal, before the run, of settings under which it could never end: no glider could ever
// join, or the gliders would walk beyond the distances the cluster's radius can hold. Each rule
// refuses only what it proves, from the very float arithmetic the walkers use, with margins for
// rounding that all lean towards letting a run start. It reads the walk's parameters, not the
// settings: what it proves is about the values the walk runs on, in the walk's own types.
#pragma once

#include <string>

#include "llist.h"
#include "particle.h"
#include "walk_params.h"

namespace dla {

struct growth_verdict {
    int status = 0;        // an exit status: 0 when the run may start
    std::string message;   // what is wrong and what to change, for "dla: FILE: "
};

// The walk's parameters, and the seeds.
growth_verdict checkGrowth(const walk_params& p, LList<particle>& seeds);

// The smallest power of two from which on no step of the given velocity can change a float
// coordinate: every float at least this large in magnitude has neighbours farther than twice
// the longest step a coordinate takes. Infinity when no float is that large.
double frozenFrom(float velocity);

}  // namespace dla
