/*
 * Keeps capped lower bounds on the distance to the cluster by stamping particles into bricks of
 * cells allocated on demand. Until the first cover sizes the table, add does nothing; that cover
 * then stamps the whole index. stamp takes cell ranges and squared gaps from stampBox, turns their
 * sums into nearness through nearness_of_, and keeps the larger value in each cell. Growing copies
 * brick pointers only, so filled bricks keep their cells.
 */
#include "brick_field.h"

#include <algorithm>
#include <cmath>

#include "bound_stamp.h"
#include "margins.h"

namespace dla {

brick_field::brick_field(double cell, double cap, double quantum)
    : h_(cell),
      inverse_h_(1.0 / cell),
      cap_(cap),
      quantum_(quantum),
      cap_cells_(static_cast<uint8_t>(cap / quantum)),
      empty_(new uint8_t[brick_cells]()) {
    DLA_CHECK(cap / quantum >= 1 && cap / quantum < 256, "a bound grid's cap in quanta must fit a byte");
    DLA_CHECK(std::exp2(std::round(std::log2(cell))) == cell, "a bound grid's cell edge must be a power of two");
    nearness_of_ = nearnessTable(cap_, quantum_);
    // One third for each axis: a cap of 12 with cells 2 wide spans 13 cells, and each axis gets 15
    // entries.
    squares_.resize(3 * (static_cast<size_t>(2 * cap_ / h_) + 3));
}

// The chunk's zeroed cells make a new brick read as the cap everywhere. Chunks never move, so
// pointers in the table stay valid as more are added.
uint8_t* brick_field::newBrick() {
    if (used_in_chunk_ == bricks_per_chunk) {
        chunks_.emplace_back(new uint8_t[bricks_per_chunk * brick_cells]());
        used_in_chunk_ = 0;
    }
    ++held_;
    return chunks_.back().get() + brick_cells * used_in_chunk_++;
}

void brick_field::stamp(const particle& p) {
    stamp_box box;
    if (!stampBox(p, nb_ * brick_edge, h_, inverse_h_, half_, cap_, squares_, box)) return;
    const auto [x0, x1, y0, y1, z0, z1, sx, sy, sz, limit] = box;
    const uint8_t* nearness_of = nearness_of_.data();
    for (size_t iz = z0; iz <= z1; ++iz) {
        for (size_t iy = y0; iy <= y1; ++iy) {
            const int32_t syz = sy[iy - y0] + sz[iz - z0];
            if (syz >= limit) continue;
            const uint8_t* nearness = nearness_of + syz;
            const size_t row = ((iz >> brick_shift) * nb_ + (iy >> brick_shift)) * nb_;
            // With iz = 10 and iy = 13, the brick is 1 along both axes and the cells' row starts
            // at (2 * 8 + 5) * 8 = 168.
            const size_t in_brick = ((iz & brick_mask) << brick_shift | (iy & brick_mask)) << brick_shift;
            // The row in pieces, one a brick; a brick is made only for a piece that comes within the cap.
            for (size_t from = x0; from <= x1;) {
                const size_t to = std::min(x1, (from | brick_mask));
                uint8_t*& brick = bricks_[row + (from >> brick_shift)];
                if (brick == empty_.get()) {
                    uint8_t nearest = 0;
                    for (size_t i = from; i <= to; ++i) nearest = std::max(nearest, nearness[sx[i - x0]]);
                    // The y and z gaps alone were under the limit, but adding x can still take the
                    // whole piece past the cap.
                    if (nearest == 0) {
                        from = to + 1;
                        continue;
                    }
                    brick = newBrick();
                }
                uint8_t* cells = brick + in_brick;
                for (size_t i = from; i <= to; ++i) {
                    const uint8_t near = nearness[sx[i - x0]];
                    uint8_t& cell = cells[i & brick_mask];
                    // Keeping the maximum makes stamping a particle twice harmless, which cover
                    // relies on.
                    if (near > cell) cell = near;
                }
                from = to + 1;
            }
        }
    }
}

void brick_field::add(const cluster_index& index) {
    if (nb_ > 0) stamp(index.at(index.size() - 1));
}

void brick_field::cover(double half_side, const cluster_index& index) {
    const double brick_side = static_cast<double>(brick_edge) * h_;
    const double largest = static_cast<double>(max_bricks_an_edge / 2) * brick_side;
    if (half_side <= half_ || half_ >= largest) return;
    // Grow with room to spare, so that the table is remade only a few times in a run; the
    // bricks stay where they are, and only the particles whose cap reached past the old cube
    // are stamped again, into the cells it now adds.
    const double wanted = std::min(std::max(half_side * 1.25, half_ * 1.5), largest);
    const size_t old_nb = nb_;
    const double old_half = half_;
    // An even count keeps the origin on a brick wall and the shift below whole. From 8 bricks of
    // side 16, half_side 80 wants 100, giving 14 bricks, half_ 112 and shift 3.
    nb_ = 2 * static_cast<size_t>(std::ceil(wanted / brick_side));
    half_ = static_cast<double>(nb_ / 2) * brick_side;
    side_ = static_cast<double>(nb_ * brick_edge);
    std::vector<uint8_t*> bricks(nb_ * nb_ * nb_, empty_.get());
    const size_t shift = (nb_ - old_nb) / 2;
    for (size_t bz = 0; bz < old_nb; ++bz)
        for (size_t by = 0; by < old_nb; ++by)
            for (size_t bx = 0; bx < old_nb; ++bx)
                bricks[((bz + shift) * nb_ + by + shift) * nb_ + bx + shift] = bricks_[(bz * old_nb + by) * old_nb + bx];
    bricks_ = std::move(bricks);
    for (int32_t i = 0; i < index.size(); ++i) {
        const particle p = index.at(i);
        const double farthest = std::max({std::fabs(static_cast<double>(p.x)), std::fabs(static_cast<double>(p.y)),
                                          std::fabs(static_cast<double>(p.z))});
        // Particles well inside the old cube already reached all their cells; the extra h_ is a
        // margin of one cell.
        if (old_nb == 0 || !(farthest + cap_ + h_ < old_half)) stamp(p);
    }
}

size_t brick_field::bytes() const {
    // Counts bricks handed out, not the unused rest of the last chunk.
    return held_ * brick_cells + bricks_.size() * sizeof(uint8_t*);
}

}  // namespace dla
