#include "distance_field.h"

#include <algorithm>
#include <cmath>

#include "bound_stamp.h"
#include "margins.h"

namespace dla {

distance_field::distance_field(const grid_config& config)
    : finest_h_(config.finest_h),
      cap_(config.cap),
      quantum_(config.quantum),
      cap_cells_(static_cast<uint8_t>(config.cap / config.quantum)),
      h_(config.finest_h),
      inverse_h_(1.0 / config.finest_h) {
    DLA_CHECK(config.cap / config.quantum >= 1 && config.cap / config.quantum < 256,
              "a bound grid's cap in quanta must fit a byte");
    DLA_CHECK(std::exp2(std::round(std::log2(config.finest_h))) == config.finest_h,
              "a bound grid's cell edge must be a power of two");
    nearness_of_ = nearnessTable(cap_, quantum_);
    squares_.resize(3 * (static_cast<size_t>(2 * cap_ / finest_h_) + 3));
}

void distance_field::stamp(const particle& p) {
    stamp_box box;
    if (!stampBox(p, n_, h_, inverse_h_, half_, cap_, squares_, box)) return;
    const auto [x0, x1, y0, y1, z0, z1, sx, sy, sz, limit] = box;
    const uint8_t* nearness_of = nearness_of_.data();
    const size_t width = x1 - x0 + 1;
    for (size_t iz = z0; iz <= z1; ++iz) {
        for (size_t iy = y0; iy <= y1; ++iy) {
            const int32_t syz = sy[iy - y0] + sz[iz - z0];
            if (syz >= limit) continue;
            // nearness_of_ runs on to three times the cap's square, holding 0 beyond it, so the
            // inner loop needs no branch.
            const uint8_t* nearness = nearness_of + syz;
            uint8_t* row = cells_.data() + (iz * n_ + iy) * n_ + x0;
            for (size_t i = 0; i < width; ++i) {
                // Only this thread writes; readers may look on.
                std::atomic_ref<uint8_t> cell(row[i]);
                const uint8_t near = nearness[sx[i]];
                if (near > cell.load(std::memory_order_relaxed)) cell.store(near, std::memory_order_relaxed);
            }
        }
    }
}

void distance_field::add(const cluster_index& index) {
    if (n_ > 0) stamp(index.at(index.size() - 1));
}

void distance_field::cover(double half_side, const cluster_index& index) {
    if (half_side <= half_) return;
    // Grow with room to spare, so that the cube is rebuilt only a few times in a run.
    // The cube has its full number of cells from the start: its memory is a fixed cost of the
    // run, and only its cells grow coarser once the cluster outgrows them.
    const double smallest = (static_cast<double>(max_side) - 4) / 2 * finest_h_;
    const double wanted = std::max({half_side * 1.25, half_ * 1.5, smallest});
    // Coarser cells once the cube would outgrow its budget: bounds get looser, memory stays flat.
    h_ = finest_h_;
    while (2 * wanted / h_ + 4 > static_cast<double>(max_side)) h_ *= 2;
    inverse_h_ = 1.0 / h_;
    half_ = std::ceil(wanted / h_ + 2) * h_;
    n_ = static_cast<size_t>(2 * half_ / h_);
    side_ = static_cast<double>(n_);
    cells_ = zeroed_bytes(n_ * n_ * n_);
    for (int32_t i = 0; i < index.size(); ++i) stamp(index.at(i));
}

}  // namespace dla
