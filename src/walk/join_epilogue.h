// What both construction loops do once a glider has joined, and how they tell an observer of the
// walk in between: the one part of a run that writes bytes, defined once so the loops cannot
// differ in it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "llist.h"
#include "particle.h"
#include "povout.h"
#include "run_observer.h"

namespace dla {

// Tells an observer, when there is one, that the walk goes on: at least every
// observer->reportEvery() steps.
class walk_reporter {
public:
    explicit walk_reporter(run_observer* observer)
        : observer_(observer),
          every_(observer == nullptr ? walking_report_steps : std::max<int64_t>(observer->reportEvery(), 1)),
          next_report_(every_) {}
    // Whether totals with this many steps are due to be told.
    bool due(int64_t steps) const { return observer_ != nullptr && steps >= next_report_; }
    // How many steps on from steps the next report is due: a walk that takes no look at the
    // reporter for a while goes no farther than this (without an observer, as far as it likes).
    int64_t stepsBeforeDue(int64_t steps) const {
        return observer_ == nullptr ? INT64_MAX : std::max<int64_t>(next_report_ - steps, 1);
    }
    void tell(const walk_counters& totals) {
        observer_->walking(totals);
        next_report_ = totals.steps + every_;
    }

private:
    run_observer* observer_;
    int64_t every_;
    int64_t next_report_;
};

// The joins of one construction: the cluster they go into, the radius they raise, the count line
// and the rules each one writes, and what the observer is told.
class join_epilogue {
public:
    join_epilogue(LList<particle>& cluster, LList<drawrule>& rules, povout& scene, std::FILE* console,
                  run_observer* observer)
        : cluster_(cluster), rules_(rules), scene_(scene), console_(console), observer_(observer) {}

    int32_t count() const { return count_; }
    // The integer part of the farthest join's distance from the origin; seeds never count.
    int32_t maxRad() const { return max_rad_; }

    // glider has joined, touching adjacent (owned from here): it goes into the cluster, raises
    // the radius, and its count line and scene lines are written; then the observer is told,
    // with the walk's totals so far.
    void join(particle glider, std::unique_ptr<LList<particle>> adjacent, const walk_counters& totals);

private:
    LList<particle>& cluster_;
    LList<drawrule>& rules_;
    povout& scene_;
    std::FILE* console_;
    run_observer* observer_;
    int32_t count_ = 0;
    int32_t max_rad_ = 0;
};

}  // namespace dla
