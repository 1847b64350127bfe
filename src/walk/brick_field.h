// Lower bounds on the distance from any point to the cluster, in small cells kept only near it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cluster_index.h"
#include "particle.h"

namespace dla {

// A sparse grid of capped lower bounds on the distance to the nearest particle: cells of a fixed
// edge however large the cluster grows, grouped in bricks of 8 x 8 x 8, and a brick held only
// where some particle comes within the cap of it. Elsewhere inside the cube the bound is the cap;
// outside it, 0. A dense grid of cells this small would take far more memory than the cluster
// (its cube grows as the cluster's radius cubed, the bricks about as the particles). For one
// thread: reads and adds must not overlap.
class brick_field {
public:
    // cell: the cells' edge (a power of two); cap: where the bounds stop growing; quantum: their
    // resolution (cap / quantum below 256).
    brick_field(double cell, double cap, double quantum);

    double cap() const { return cap_; }
    // Adds the index's newest particle; the cube should already cover it and its cap.
    void add(const cluster_index& index);
    // Makes the cube cover |x|, |y|, |z| <= half_side, keeping the bricks it holds.
    void cover(double half_side, const cluster_index& index);
    // A lower bound on the distance from (x, y, z) to every particle added; 0 outside the cube.
    double bound(double x, double y, double z) const {
        const double fx = (x + half_) * inverse_h_, fy = (y + half_) * inverse_h_, fz = (z + half_) * inverse_h_;
        if (!(fx >= 0 && fy >= 0 && fz >= 0 && fx < side_ && fy < side_ && fz < side_)) return 0;
        const size_t ix = static_cast<size_t>(fx), iy = static_cast<size_t>(fy), iz = static_cast<size_t>(fz);
        const uint8_t* brick = bricks_[((iz >> brick_shift) * nb_ + (iy >> brick_shift)) * nb_ + (ix >> brick_shift)];
        const uint8_t near = brick[(((iz & brick_mask) << brick_shift) + (iy & brick_mask)) << brick_shift | (ix & brick_mask)];
        return (cap_cells_ - near) * quantum_;
    }

    // Bytes held by bricks and by the table of them.
    size_t bytes() const;
    double cellEdge() const { return h_; }

private:
    static constexpr size_t brick_shift = 3;  // 8 cells a brick's edge
    static constexpr size_t brick_edge = size_t{1} << brick_shift;
    static constexpr size_t brick_mask = brick_edge - 1;
    static constexpr size_t brick_cells = brick_edge * brick_edge * brick_edge;
    static constexpr size_t bricks_per_chunk = 1024;  // bricks are handed out from chunks this large
    // The table's budget: 160 bricks an edge (a cube of 2,560 units at cells 2 wide, some 33 MB of
    // table); a cube asked to be larger stops there, and bounds nothing (0) beyond.
    static constexpr size_t max_bricks_an_edge = 160;

    void stamp(const particle& p);
    uint8_t* newBrick();

    const double h_, inverse_h_, cap_, quantum_;
    const uint8_t cap_cells_;  // the cap in quanta
    double half_ = 0;          // a whole number of bricks, so that cell walls fall on exact doubles
    size_t nb_ = 0;            // bricks an edge
    double side_ = 0;          // cells an edge, as a double, for the bounds test
    // Each cell holds the cap less its bound, in quanta: a brick no particle has come near is
    // all 0, and every such brick is the one shared empty brick, never written.
    std::unique_ptr<uint8_t[]> empty_;
    std::vector<uint8_t*> bricks_;
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    size_t used_in_chunk_ = bricks_per_chunk;
    size_t held_ = 0;  // bricks handed out
    std::vector<uint8_t> nearness_of_;  // cap less the bound for a squared distance, by bucket
    std::vector<int32_t> squares_;      // scratch for stamp: squared gaps along the three axes, in buckets
};

}  // namespace dla
