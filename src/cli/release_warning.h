// The warning of a run whose release points have come to lie beyond its kill distance. Releases
// lie on a cylinder, x and y on the circle of radius R and z = R sin b, so as far as R sqrt 2 from
// the origin, and a glider farther than R + killoffset is killed at its first step: once
// R (sqrt 2 - 1) exceeds killoffset, the releases far from the xy plane die unwalked and the
// cluster flattens toward it. Said once, from the glider on which it starts; told of joins only,
// never from inside a walk.
#pragma once

#include <cstdint>
#include <functional>

#include "messages.h"
#include "run_observer.h"
#include "walk_params.h"

namespace dla {

// Whether releases at the radius max_rad (the walk's, from the farthest join) can lie beyond
// the kill distance.
bool releasesBeyondKill(int32_t max_rad, const walk_params& p);

// The largest radius up to which no release lies beyond the kill distance: R (sqrt 2 - 1) at
// most killoffset.
double radiusReleasesStayWithin(const walk_params& p);

class release_warning : public run_observer {
public:
    // before: called just before the warning is written (to clear a progress line), or empty.
    release_warning(messages& say, const walk_params& p, std::function<void()> before = {});
    // The construction starts: the first glider's releases are checked.
    void begin();
    void joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) override;
    bool fired() const { return fired_; }

private:
    void check(int32_t next_glider);

    messages& say_;
    walk_params params_;
    std::function<void()> before_;
    int32_t max_rad_ = 0;
    bool fired_ = false;
};

}  // namespace dla
