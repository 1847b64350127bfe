// The construction loop on several threads: the committer walks the true chain of segments and
// alone writes the cluster, the count lines, the scene and what the observer is told; workers
// walk chains on blocks further on in the random stream, and where one meets the committer's
// chain the committer takes its segments instead of walking them: at once when they were walked
// on the cluster as it is, and when walked on an older one after a look at where they went. Of
// a segment whose footprint a particle that joined since is in reach of, the committer walks
// only the touched stretches again, and goes on with the chain when it comes out where the
// worker's walk did. A change of the radius starts all blocks again, the first of them a chain
// a worker walked on from the raising join as soon as its own chain found it, and the next ones
// chains that workers walked on that radius once the old one's blocks had reached the join.
// Which segments it takes depends on timing; what it writes does not: every byte and every
// join's totals are the one-thread walker's. Of long walks the observer hears at the kills that
// end each eighth release once a report is due, wherever the segments came from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "indexed_walk.h"
#include "llist.h"
#include "particle.h"
#include "povout.h"
#include "run_observer.h"
#include "varfile.h"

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
};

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
    // Checks: the committer walks every segment it takes again itself and throws
    // speculation_mismatch on any difference.
    bool recheck = false;
    // Broken on purpose, for the test of the check: segments walked on an older cluster are
    // taken without looking at where they went.
    bool skip_footprint_check = false;
    // For tests: workers walk this many segments after each join and the committer waits for
    // them, so that what it takes does not depend on timing (0: they walk on until stopped).
    size_t round_limit = 0;
    parallel_report* report = nullptr;  // filled in at the end when given
};

struct speculation_mismatch : std::logic_error {
    using std::logic_error::logic_error;
};

// Writes exactly what constructIndexed() writes and tells observer of each join with the same
// totals. totals counts the committer's own walks.
void constructParallel(const settings& s, LList<particle>& cluster, LList<drawrule>& rules, povout& scene,
                       std::FILE* console, const parallel_options& options, walk_stats* totals = nullptr,
                       run_observer* observer = nullptr);

// A run that names no count takes a thread for each CPU it may use, up to this many: the most that were
// measured (on 15 cores, 15 threads were as fast as 8 at 3,000 particles and faster from 10,000
// on); past it the workers' memory grows and nothing says they gain.
inline constexpr int default_threads_limit = 16;

// The thread count a request stands for: 0 is as many as the CPUs the process may use
// (usableCpus()), up to default_threads_limit.
int threadsFor(int requested);

// The indexed construction on threadsFor(requested) threads; one thread is constructIndexed().
// report, when given, is filled in at the end of a run on more than one thread.
void constructOnThreads(int requested, const settings& s, LList<particle>& cluster, LList<drawrule>& rules,
                        povout& scene, std::FILE* console, run_observer* observer = nullptr,
                        parallel_report* report = nullptr);

}  // namespace dla
