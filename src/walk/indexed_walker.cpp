#include "indexed_walker.h"

#include <utility>

#include "join_epilogue.h"
#include "random.h"

namespace dla {

void constructIndexed(const walk_params& p, uint64_t& random, LList<particle>& cluster, run_observer& observer,
                      walk_stats* totals) {
    indexed_walk walker(p, cluster);
    join_epilogue joins(cluster, observer);
    walk_reporter reporter(observer);
    walk_counters counted;
    walk_stats stats;
    // The generator is read once and written back once: the walks draw from a local state.
    uint64_t state = random;
    while (joins.count() < p.num_particles) {
        walk_end end = walker.walk(state, {.reporter = &reporter, .before = counted});
        state = end.state;
        counted += end.counted;
        stats += end.stats;
        joins.join(end.position, std::move(end.adjacent), counted);
        walker.recordJoin(end.position, joins.maxRad());
    }
    random = state;
    if (totals != nullptr) *totals = stats;
}

}  // namespace dla
