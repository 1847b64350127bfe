// The cluster's radius of gyration as it grew, the dimension that follows from it, and its
// gyration tensor: its shape as three lengths along its principal axes.
//
// The cluster with n particles is its n oldest, so the series comes from the points at the end:
// Rg at n = 2^k through the run and at its end. Rg grows as n^(1/D); the dimension is one over
// the least-squares slope of log Rg against log n from rg_fit_fewest particles on, its error from
// the scatter of the slopes between successive counts (as the mass-radius dimension's), carried
// through 1 / slope.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "particle.h"

namespace dla {

// Below this count the cluster is a few branches from its seed, not yet a fractal.
inline constexpr int64_t rg_fit_fewest = 64;
// The fit needs at least this many counts.
inline constexpr int rg_fit_fewest_counts = 4;

struct rg_series {
    std::vector<int64_t> counts;  // 1, 2, 4, ... and the whole cluster's count
    std::vector<double> radii;    // Rg of the oldest counts[i] points
};
rg_series radiusOfGyrationSeries(const std::vector<particle>& points);

struct rg_fit {
    bool defined = false;
    double dimension = 0, error = 0;
    int64_t n_lowest = 0, n_highest = 0;
    int counts = 0;
};
rg_fit rgDimension(const rg_series& series);

// The gyration tensor about the centre of mass, <(x_a - c_a)(x_b - c_b)>: its eigenvalues, largest
// first (their sum is Rg^2); the asphericity (relative shape anisotropy) 1 - 3 (l1 l2 + l2 l3 +
// l3 l1) / (l1 + l2 + l3)^2, 0 for a sphere's shape and 1 for a line's; and <z'^2> / <x'^2 + y'^2>
// about the centre, which shows the flattening toward the xy plane (1/2 for an isotropic set).
struct gyration_shape {
    std::array<double, 3> eigenvalues{};
    double asphericity = 0;
    double z_to_xy = 0;
};
gyration_shape gyrationShape(const std::vector<particle>& points);

// The eigenvalues of a symmetric 3 x 3 matrix, largest first (Jacobi rotations).
std::array<double, 3> symmetricEigenvalues(std::array<std::array<double, 3>, 3> a);

}  // namespace dla
