#include "join_epilogue.h"

#include "geometry.h"
#include "margins.h"
#include "step.h"

namespace dla {

void join_epilogue::join(particle glider, std::unique_ptr<LList<particle>> adjacent, const walk_counters& totals) {
    DLA_CHECK(adjacent != nullptr, "a glider joins only where it touches the cluster");
    cluster_.insert(glider, false);
    max_rad_ = raisedRadius(max_rad_, disto(glider));
    ++count_;
    observer_.joined(count_, glider, *adjacent, totals);
}

}  // namespace dla
