// What every construction loop does once a glider has joined, and how it tells its observer of
// the walk in between, defined once so the loops cannot differ in it. The loops write nothing:
// the count lines, the scene and every other output are observers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "llist.h"
#include "particle.h"
#include "run_observer.h"

namespace dla {

// Tells the observer that the walk goes on: at least every observer.reportEvery() steps.
class walk_reporter {
public:
    explicit walk_reporter(run_observer& observer)
        : observer_(observer), every_(std::max<int64_t>(observer.reportEvery(), 1)), next_report_(every_) {}
    // Whether totals with this many steps are due to be told.
    bool due(int64_t steps) const { return steps >= next_report_; }
    // How many steps on from steps the next report is due: a walk that takes no look at the
    // reporter for a while goes no farther than this.
    int64_t stepsBeforeDue(int64_t steps) const { return std::max<int64_t>(next_report_ - steps, 1); }
    void tell(const walk_counters& totals) {
        observer_.walking(totals);
        next_report_ = totals.steps + every_;
    }

private:
    run_observer& observer_;
    int64_t every_;
    int64_t next_report_;
};

// The joins of one construction: the cluster they go into, the radius they raise, and what the
// observer is told.
class join_epilogue {
public:
    join_epilogue(LList<particle>& cluster, run_observer& observer) : cluster_(cluster), observer_(observer) {}

    int32_t count() const { return count_; }
    // The integer part of the farthest join's distance from the origin; seeds never count.
    int32_t maxRad() const { return max_rad_; }

    // glider has joined, touching adjacent (owned from here): it goes into the cluster and
    // raises the radius; then the observer is told, with the walk's totals so far.
    void join(particle glider, std::unique_ptr<LList<particle>> adjacent, const walk_counters& totals);

private:
    LList<particle>& cluster_;
    run_observer& observer_;
    int32_t count_ = 0;
    int32_t max_rad_ = 0;
};

}  // namespace dla
