#include "join_tally.h"

#include <cmath>

namespace dla {

void join_tally::add(particle glider, int32_t neighbours, const particle* first) {
    ++joins_;
    const size_t k = neighbours > 0 ? static_cast<size_t>(neighbours) : 0;
    if (neighbours_.size() <= k) neighbours_.resize(k + 1, 0);
    ++neighbours_[k];
    if (first == nullptr) return;
    const double dx = static_cast<double>(glider.x) - first->x, dy = static_cast<double>(glider.y) - first->y,
                 dz = static_cast<double>(glider.z) - first->z;
    bond_sum_ += std::sqrt(dx * dx + dy * dy + dz * dz);
    ++bonds_;
}

join_tally tallyOfRows(const std::vector<point_row>& rows) {
    join_tally t;
    for (const point_row& r : rows) {
        if (r.seed) continue;
        const bool known = r.first_neighbour >= 0 && r.first_neighbour < static_cast<int64_t>(rows.size());
        t.add(r.p, r.neighbours, known ? &rows[static_cast<size_t>(r.first_neighbour)].p : nullptr);
    }
    return t;
}

}  // namespace dla
