// Lower bounds on the distance from any point to the cluster, on a grid about the origin.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cluster_index.h"
#include "particle.h"
#include "zeroed_bytes.h"

namespace dla {

// The shape of a bound grid: its cell edge while the cube is small (a power of two), the cap at
// which its bounds stop growing, and its bound resolution (cap / quantum below 256).
struct grid_config {
    double finest_h, cap, quantum;
};

// Near the cluster: small cells, a cap that keeps stamping a particle cheap.
inline constexpr grid_config fine_grid{2.0, 12.0, 1.0 / 8};
// Far into its voids: cells four times as wide and a far larger cap, for long free walks.
inline constexpr grid_config coarse_grid{8.0, 48.0, 1.0 / 4};

// A dense grid of lower bounds on the distance from any point of a cell to the nearest particle,
// capped, over a cube about the origin that grows with the cluster. A fine one near the cluster
// and a coarse one with a far larger cap let a glider deep in a void walk far between bounds.
// Readers may look up bounds while an add stamps (each cell is read and written whole, and holds
// a bound for the particles before the add or for those with it); a cover must have no reader.
class distance_field {
public:
    explicit distance_field(const grid_config& config);

    double cap() const { return cap_; }
    // Adds the index's newest particle.
    void add(const cluster_index& index);
    // Makes the cube cover |x|, |y|, |z| <= half_side, rebuilding from the index's particles.
    void cover(double half_side, const cluster_index& index);
    // A lower bound on the distance from g to every particle added; 0 outside the cube.
    double bound(double x, double y, double z) const {
        const double fx = (x + half_) * inverse_h_, fy = (y + half_) * inverse_h_, fz = (z + half_) * inverse_h_;
        if (!(fx >= 0 && fy >= 0 && fz >= 0 && fx < side_ && fy < side_ && fz < side_)) return 0;
        const size_t i = (static_cast<size_t>(fz) * n_ + static_cast<size_t>(fy)) * n_ + static_cast<size_t>(fx);
        return (cap_cells_ - std::atomic_ref<uint8_t>(cells_.data()[i]).load(std::memory_order_relaxed)) * quantum_;
    }

private:
    static constexpr size_t max_side = 160;           // cells an edge: a fixed cost, however large the run

    void stamp(const particle& p);

    const double finest_h_, cap_, quantum_;
    const uint8_t cap_cells_;  // the cap in quanta
    double h_;  // a power of two, so that cell walls fall on exact doubles
    double inverse_h_;
    double half_ = 0;
    size_t n_ = 0;
    double side_ = 0;  // n_ as a double, for the bounds test
    // Each cell holds the cap less its bound, in quanta, so that a cell no particle has come near
    // holds 0 and the grid can start as pages the system hands out zeroed, touched only where
    // particles are: its memory grows with the room the cluster takes, up to the fixed cube.
    zeroed_bytes cells_;
    std::vector<uint8_t> nearness_of_;  // cap less the bound for a squared distance, by bucket
    std::vector<int32_t> squares_;   // scratch for stamp: squared gaps along the three axes, in buckets
};

}  // namespace dla
