// The warnings of a run that went on with fewer threads than it was given: the output is the
// same, but the run is slower, and the user should hear why.
#pragma once

#include "messages.h"
#include "parallel_walker.h"

namespace dla {

// Warns when the workers of a run on threads threads could not start or gave up for lack of
// memory or threads, as report tells.
void warnAboutFallbacks(messages& say, const parallel_report& report, int threads);

}  // namespace dla
