// What the joins tell of the cluster's local structure: the mean bond length (a glider's
// distance to its first neighbour, the oldest particle it touched: the length unit of the
// mass-radius fit) and how many joins touched 1, 2, 3, ... particles.
#pragma once

#include <cstdint>
#include <vector>

#include "particle.h"
#include "points.h"

namespace dla {

class join_tally {
public:
    // A glider joined touching neighbours particles, first among them its first neighbour (null
    // for none).
    void add(particle glider, int32_t neighbours, const particle* first);

    int64_t joins() const { return joins_; }
    // 0 when no join had a first neighbour.
    double meanBond() const { return bonds_ > 0 ? bond_sum_ / static_cast<double>(bonds_) : 0; }
    // [k]: the joins that touched k particles, up to the most any touched.
    const std::vector<int64_t>& neighbours() const { return neighbours_; }

private:
    int64_t joins_ = 0, bonds_ = 0;
    double bond_sum_ = 0;
    std::vector<int64_t> neighbours_;
};

// The tally of a points file's rows (seeds are skipped), in their order, as the run made it.
join_tally tallyOfRows(const std::vector<point_row>& rows);

}  // namespace dla
