// Switches and hooks that only tests set: checks that walk every taken segment again, a check
// broken on purpose, rounds of fixed length, and points where a test can hold a thread at a
// race or break an invariant. A run of the program never sets them; each costs one load of a
// plain global where it is read, and none is read in the walk itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dla {

struct parallel_testing {
    // The committer walks every segment it takes again itself and throws internal_error on any
    // difference.
    bool recheck = false;
    // Broken on purpose, for the test of the check: segments walked on an older cluster are
    // taken without looking at where they went.
    bool skip_footprint_check = false;
    // Workers walk this many segments after each join and the committer waits for them, so that
    // what it takes does not depend on timing (0: they walk on until stopped).
    size_t round_limit = 0;
    // The turns in which the committer measures whether the workers pay, in seconds (below 0:
    // the run's own); 0 makes every join end one, so that workers stand down and walk again often.
    double gain_window = -1;
    // Called by a worker that takes a block between storing the chain's block and publishing
    // the next block to take: a test holds it there while the committer drops chains.
    void (*while_taking)() = nullptr;
    // The committer reports a broken invariant when the cluster reaches this many joins (0:
    // never), as if a taken segment had differed from its own walk.
    int32_t break_at_join = 0;
};

// The process's switches: tests set them before a run and clear them after.
parallel_testing& parallelTesting();

// Sets the switches for a scope and clears them at its end.
class parallel_testing_scope {
public:
    explicit parallel_testing_scope(const parallel_testing& t) { parallelTesting() = t; }
    ~parallel_testing_scope() { parallelTesting() = parallel_testing{}; }
    parallel_testing_scope(const parallel_testing_scope&) = delete;
    parallel_testing_scope& operator=(const parallel_testing_scope&) = delete;
};

}  // namespace dla
