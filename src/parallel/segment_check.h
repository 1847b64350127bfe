// The committer's look at a segment of a worker's chain before it takes it: taken as the worker
// walked it when no particle that joined since is in reach of its footprint; walked again (a
// retake) from inside where one is; and, with the recheck switch, held against a walk of the whole
// release. A run of doomed releases is asked again release by release when the doomed table has
// changed since it was walked. The verdicts are given here and acted on by the committer: this
// writes nothing but its counts and throws speculation_mismatch on a broken invariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "indexed_walk.h"
#include "parallel_report.h"
#include "speculative_chain.h"

namespace dla {

// Where the committer stands: its draws since the epoch's base, the random state there, and the
// joins in the cluster (each of them recorded in the walk).
struct committer_place {
    uint64_t offset = 0;
    uint64_t state = 0;
    int32_t joins = 0;
};

// What a segment comes to: the walk it stands for, when the committer is still to count it, and
// whether the chain still agrees with the committer's after it.
struct segment_verdict {
    std::optional<walk_end> end;
    bool on_chain = false;
};

// Whether a run of doomed releases holds as it is, and whether its releases are asked again.
struct doomed_plan {
    bool holds = false;  // walked on this cluster, or its table is unchanged since
    bool ask = false;
};

// One release of a run asked again: still doomed (the state goes on to next), or the committer's
// own walk of it, which ends as the run says (a kill after one step) or off the run.
struct doomed_answer {
    bool doomed = true;
    uint64_t next = 0;
    std::optional<walk_end> own;
    bool as_the_run_says = true;
};

class segment_check {
public:
    // The switches of parallelTesting() that concern the check.
    struct switches {
        bool recheck = false;               // every taken segment walked again and compared
        bool skip_footprint_check = false;  // broken on purpose: stale segments taken unlooked
    };
    // Walks on walker, with reach the hit reach of its threshold; counts what it takes and walks
    // again in report and the stats of its own walks in stats.
    segment_check(const indexed_walk& walker, double reach, switches sw, parallel_report& report, walk_stats& stats);

    // Segment i of chain, one release (not a doomed run), from the committer at at (a release of
    // the chain ends there). The join's adjacent list moves into the verdict.
    segment_verdict take(speculative_chain& chain, size_t i, const committer_place& at);
    // A run of doomed releases on the cluster of joins joins.
    doomed_plan planDoomed(const segment_record& run, int32_t joins);
    // The release at state of a run, on the cluster of joins joins, that plan held or not.
    doomed_answer askDoomed(bool holds, uint64_t state, int32_t joins);

private:
    // The first ball of segment i's footprint from ball from on that a particle that joined
    // after the segment was walked lies within reach of, or the number of balls when none does.
    size_t firstTouched(const speculative_chain& chain, size_t i, size_t from, int32_t joins);
    bool inReach(particle q, const footprint_ball& ball) const;
    segment_verdict retake(speculative_chain& chain, size_t i, size_t touched, const committer_place& at);
    // What one release came to, as a taken segment or a retake of one says.
    struct release_end {
        uint64_t draws, state;
        bool joined;
        int64_t crowded;
        particle position;
        LList<particle>* adjacent;
    };
    void recheckAgainstOwnWalk(const release_end& taken, const char* what, const committer_place& at);
    void recheck(speculative_chain& chain, size_t i, const committer_place& at);

    const indexed_walk& walker_;
    const double reach_;
    const switches switches_;
    parallel_report& report_;
    walk_stats& stats_;
    std::vector<int32_t> hits_;
    std::vector<particle> near_;  // scratch for firstTouched()
};

}  // namespace dla
