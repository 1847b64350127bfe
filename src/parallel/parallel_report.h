// What a run on several threads tells its caller besides its output: the figures of what the
// workers gave, and the error of a segment taken that is not the committer's own walk.
#pragma once

#include <cstdint>

#include "margins.h"

namespace dla {

// What speculation gave, for the benchmarks: it depends on timing, the output does not.
struct parallel_report {
    uint64_t draws = 0;          // draws of the whole run
    uint64_t draws_taken = 0;    // of those, taken from workers' segments
    uint64_t draws_retaken = 0;  // of those, walked again by the committer in stale segments
    int64_t epochs = 0;          // stretches of one radius the workers walked in
    int64_t stale_taken = 0;     // segments taken though walked on an older cluster
    int64_t stale_refused = 0;   // segments walked again because a new particle lay in their way
    int64_t retaken_same = 0;    // of those, the ones that ended where the worker's did
    int64_t blocks = 0;          // blocks the workers took
    int64_t joins_beside = 0;    // joins recorded while the workers walked on
    int64_t leads_taken = 0;     // radii whose first block was walked ahead of the join that began them
    int64_t blocks_ahead = 0;    // of their other blocks, the ones walked ahead of that join too
    int64_t workers_gave_up = 0;  // workers that found no memory and walked no more
    bool workers_unavailable = false;  // the workers could not start: no memory or no threads for them
    int64_t stand_downs = 0;     // times the workers stood down because they gained too little
    // The draws the committer walked itself once the workers had started, by what it found at
    // its offset when it looked for a chain to follow (a retake's own walk apart).
    struct own_walks {
        uint64_t before_first = 0;  // in an epoch, before it first followed a chain
        uint64_t no_chain = 0;      // no chain there: the block was never taken, or was dropped
        uint64_t behind = 0;        // chains there, still walking, but not yet as far
        uint64_t ended_short = 0;   // chains there that ended before they got as far
        uint64_t not_met = 0;       // a chain past the offset, not yet on the true one
        uint64_t at_frontier = 0;   // a chain met at its last published segment
        uint64_t alone = 0;         // while the workers stood down
    } own;
    // The same draws but those alone, by how the committer last came off a chain: a new epoch,
    // a segment that did not end where the chain's did, the chain dropped, its last published
    // segment.
    uint64_t own_after[4] = {};
    int64_t chains_followed = 0;  // chains, leads and blocks ahead included, the committer took from
};

// A segment taken that is not the committer's own walk: a broken invariant, found by the checks
// of parallelTesting() or by those that always run.
struct speculation_mismatch : internal_error {
    using internal_error::internal_error;
};

}  // namespace dla
