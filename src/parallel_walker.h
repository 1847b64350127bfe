// The construction loop on several threads: the committer walks the true chain of segments and
// alone writes the cluster, the count lines, the scene and what the observer is told; workers
// walk chains further on in the random stream against the same cluster, and where one meets the
// committer's chain the committer takes its segments instead of walking them. Which segments it
// takes depends on timing; what it writes does not: every byte and every total is the one-thread
// walker's.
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
    uint64_t draws = 0;        // draws of the whole run
    uint64_t draws_taken = 0;  // of those, in segments taken from workers
    int64_t versions = 0;      // clusters the workers walked on
};

struct parallel_options {
    int threads = 1;  // the committer and threads - 1 workers
    // Workers start only once the joins take this many draws on average. Within one cluster a
    // worker's chain meets the committer's only after about a join's worth of draws, so workers
    // took 2-10 % of the draws at 10,000 particles and cost more than that in the committer's
    // checks and in the cores they share: the default keeps them for joins far longer than
    // any measured size, where a run on one thread would be no faster.
    double min_draws_per_join = 1e8;
    size_t chain_capacity = size_t{1} << 16;  // segments a worker's chain may hold
    // Checks: the committer walks every segment it takes again itself and throws
    // speculation_mismatch on any difference.
    bool recheck = false;
    // Broken on purpose, for the test of the check: a worker's chain is taken where it has got
    // beyond the committer, whether or not the two met.
    bool take_unmet_chains = false;
    // For tests: the committer waits until every worker's chain has ended before it walks, so
    // that the taking of segments does not depend on timing.
    bool wait_for_chains = false;
    parallel_report* report = nullptr;  // filled in at the end when given
};

struct speculation_mismatch : std::logic_error {
    using std::logic_error::logic_error;
};

// Writes exactly what constructIndexed() writes and tells observer of each join with the same
// totals; it tells of long walks at the ends of segments. totals counts the committer's own walks.
void constructParallel(const settings& s, LList<particle>& cluster, LList<drawrule>& rules, povout& scene,
                       std::FILE* console, const parallel_options& options, walk_stats* totals = nullptr,
                       run_observer* observer = nullptr);

// The thread count a request stands for: 0 is as many as the machine has cores.
int threadsFor(int requested);

// The indexed construction on threadsFor(requested) threads; one thread is constructIndexed().
void constructOnThreads(int requested, const settings& s, LList<particle>& cluster, LList<drawrule>& rules,
                        povout& scene, std::FILE* console);

}  // namespace dla
