// The arithmetic both grids of distance bounds stamp a particle with (the dense distance_field
// and the sparse brick_field): a cell holds, in quanta, how near the particle may come to any
// point of it, from the squared distance to the cell's slabs in whole buckets.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "margins.h"
#include "particle.h"

namespace dla {

// The resolution of a squared distance, in buckets a unit.
inline constexpr double squares_per_bucket = 16;

// The nearness of each bucket of squared distance: the cap less the bound, in quanta. The bound
// for bucket b bounds every distance whose square lies in [b, b + 1) / squares_per_bucket, shrunk
// a little so that rounding in the glider's cell lookup never overstates it; from the cap's
// square on, it is the cap (nearness 0). The table runs on to three times the cap's square, so
// that a sum of three axes needs no test.
inline std::vector<uint8_t> nearnessTable(double cap, double quantum) {
    const uint8_t cap_cells = static_cast<uint8_t>(cap / quantum);
    const size_t cap_bucket = static_cast<size_t>(cap * cap * squares_per_bucket);
    std::vector<uint8_t> nearness(3 * cap_bucket + 1, 0);
    for (size_t b = 0; b < cap_bucket; ++b) {
        const double d = shrunk(std::sqrt(static_cast<double>(b) / squares_per_bucket), float_rounding);
        const uint8_t bound = d <= 0 ? uint8_t{0} : static_cast<uint8_t>(std::min(d, cap) / quantum);
        nearness[b] = static_cast<uint8_t>(cap_cells - bound);
    }
    return nearness;
}

// One axis of a grid of cells edge h whose first wall lies at -half, cells of them: the cells
// [lo, hi] whose slabs come within cap of c, and into squares the squared distance from c to each
// slab (0 inside it) in whole buckets, rounded down so that a sum of three never lands in a
// farther bucket than the true square. False when no cell comes within cap.
inline bool slabSquares(double c, size_t cells, double h, double inverse_h, double half, double cap, size_t& lo,
                        size_t& hi, int32_t* squares) {
    const double last = static_cast<double>(cells) - 1;
    const double from = std::floor((c - cap + half) * inverse_h);
    const double to = std::floor((c + cap + half) * inverse_h);
    if (to < 0 || from > last) return false;
    lo = from < 0 ? 0 : static_cast<size_t>(from);
    hi = to > last ? cells - 1 : static_cast<size_t>(to);
    for (size_t i = lo; i <= hi; ++i) {
        const double low = static_cast<double>(i) * h - half;
        const double high = low + h;
        const double gap = c < low ? low - c : (c > high ? c - high : 0.0);
        squares[i - lo] = static_cast<int32_t>(std::min(gap * gap, cap * cap) * squares_per_bucket);
    }
    return true;
}

// The cells a particle's cap reaches on a grid of cells cells an edge, and the squared distances
// to their slabs along each axis (in squares, which holds room for three axes); limit is the
// cap's square in buckets, from which on a cell is not reached.
struct stamp_box {
    size_t x0, x1, y0, y1, z0, z1;
    const int32_t *sx, *sy, *sz;
    int32_t limit;
};
// False when p comes within the cap of no cell (or lies so far out that it never can).
inline bool stampBox(const particle& p, size_t cells, double h, double inverse_h, double half, double cap,
                     std::vector<int32_t>& squares, stamp_box& box) {
    const double px = p.x, py = p.y, pz = p.z;
    if (!(std::fabs(px) < 1e9 && std::fabs(py) < 1e9 && std::fabs(pz) < 1e9)) return false;
    const size_t stride = squares.size() / 3;
    int32_t* sx = squares.data();
    int32_t* sy = sx + stride;
    int32_t* sz = sy + stride;
    if (!slabSquares(px, cells, h, inverse_h, half, cap, box.x0, box.x1, sx) ||
        !slabSquares(py, cells, h, inverse_h, half, cap, box.y0, box.y1, sy) ||
        !slabSquares(pz, cells, h, inverse_h, half, cap, box.z0, box.z1, sz))
        return false;
    box.sx = sx, box.sy = sy, box.sz = sz;
    box.limit = static_cast<int32_t>(cap * cap * squares_per_bucket);
    return true;
}

}  // namespace dla
