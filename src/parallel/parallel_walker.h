// The construction loop on several threads: the committer walks the true chain of segments and
// alone writes the cluster and tells the observer; workers
// walk chains on blocks further on in the random stream, and where one meets the committer's
// chain the committer takes its segments instead of walking them: at once when they were walked
// on the cluster as it is, and when walked on an older one after a look at where they went. Of
// a segment whose footprint a particle that joined since is in reach of, the committer walks
// only the touched stretches again, and goes on with the chain when it comes out where the
// worker's walk did. A change of the radius starts all blocks again, the first of them a chain
// a worker walked on from the raising join as soon as its own chain found it, and the next ones
// chains that workers walked on that radius once the old one's blocks had reached the join.
// Which segments it takes depends on timing; what the observer hears does not: every join and
// its totals are the one-thread walker's. Of long walks the observer hears at the kills that
// end each eighth release once a report is due, wherever the segments came from.
#pragma once

#include <cstdint>
#include "indexed_walk.h"
#include "llist.h"
#include "margins.h"
#include "parallel_report.h"
#include "particle.h"
#include "run_observer.h"
#include "walk_params.h"

namespace dla {

struct parallel_options {
    int threads = 1;  // the committer and threads - 1 workers
    // Workers start once the joins take this many draws on average: below it, they cost more
    // than they save. Below 0: 2e5 with one worker, which saves little, and 3e4 with more
    // (measured at 1,300 to 3,000 particles on 2 to 15 threads).
    double min_draws_per_join = -1;
    // What a block's chain holds at first; one that fills up gets twice the room for its next.
    size_t chain_segments = size_t{1} << 12;
    size_t chain_balls = size_t{1} << 12;
    size_t chain_joins = 16;
    parallel_report* report = nullptr;  // filled in at the end when given
};

// Grows the cluster constructIndexed() grows and tells observer of each join with the same
// totals. totals counts the committer's own walks.
void constructParallel(const walk_params& p, uint64_t& random, LList<particle>& cluster, run_observer& observer,
                       const parallel_options& options, walk_stats* totals = nullptr);

// A run that names no count takes a thread for each CPU it may use, up to this many: the most that were
// measured (on 15 cores, 15 threads were as fast as 8 at 3,000 particles and faster from 10,000
// on); past it the workers' memory grows and nothing says they gain.
inline constexpr int default_threads_limit = 16;

// The thread count a request stands for: 0 is as many as the CPUs the process may use
// (usableCpus()), up to default_threads_limit.
int threadsFor(int requested);

// The indexed construction on threadsFor(requested) threads; one thread is constructIndexed().
// report, when given, is filled in at the end of a run on more than one thread.
void constructOnThreads(int requested, const walk_params& p, uint64_t& random, LList<particle>& cluster,
                        run_observer& observer, parallel_report* report = nullptr);

}  // namespace dla
