#include "gyration.h"

#include <algorithm>
#include <cmath>

#include "mass_radius.h"

namespace dla {

namespace {

double rgOfOldest(const std::vector<particle>& points, size_t n) {
    double c[3] = {0, 0, 0};
    for (size_t i = 0; i < n; ++i) c[0] += points[i].x, c[1] += points[i].y, c[2] += points[i].z;
    for (double& v : c) v /= static_cast<double>(n);
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double dx = points[i].x - c[0], dy = points[i].y - c[1], dz = points[i].z - c[2];
        sum += dx * dx + dy * dy + dz * dz;
    }
    return std::sqrt(sum / static_cast<double>(n));
}

}  // namespace

rg_series radiusOfGyrationSeries(const std::vector<particle>& points) {
    rg_series s;
    const size_t total = points.size();
    for (size_t n = 1; n <= total; n *= 2) {
        s.counts.push_back(static_cast<int64_t>(n));
        s.radii.push_back(rgOfOldest(points, n));
    }
    if (total > 0 && static_cast<size_t>(s.counts.back()) != total) {
        s.counts.push_back(static_cast<int64_t>(total));
        s.radii.push_back(rgOfOldest(points, total));
    }
    return s;
}

rg_fit rgDimension(const rg_series& series) {
    rg_fit f;
    std::vector<double> x, y;
    for (size_t i = 0; i < series.counts.size(); ++i) {
        if (series.counts[i] < rg_fit_fewest || !(series.radii[i] > 0)) continue;
        x.push_back(std::log(static_cast<double>(series.counts[i])));
        y.push_back(std::log(series.radii[i]));
        if (f.n_lowest == 0) f.n_lowest = series.counts[i];
        f.n_highest = series.counts[i];
    }
    f.counts = static_cast<int>(x.size());
    if (f.counts < rg_fit_fewest_counts) return f;
    std::vector<double> slopes;
    for (size_t i = 0; i + 1 < x.size(); ++i) slopes.push_back((y[i + 1] - y[i]) / (x[i + 1] - x[i]));
    const double slope = leastSquaresSlope(x, y);
    if (!(slope > 0)) return f;
    f.defined = true;
    f.dimension = 1 / slope;
    f.error = meanAndError(slopes).error / (slope * slope);
    return f;
}

std::array<double, 3> symmetricEigenvalues(std::array<std::array<double, 3>, 3> a) {
    // Cyclic Jacobi: each rotation zeroes one off-diagonal element; a few sweeps reach rounding.
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        const double scale = a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2];
        if (off == 0 || off <= 1e-30 * scale) break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                if (a[p][q] == 0) continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 3; ++k) {  // columns p and q
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {  // rows p and q
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
            }
    }
    std::array<double, 3> e{a[0][0], a[1][1], a[2][2]};
    std::sort(e.begin(), e.end(), [](double l, double r) { return l > r; });
    return e;
}

gyration_shape gyrationShape(const std::vector<particle>& points) {
    gyration_shape g;
    if (points.empty()) return g;
    double c[3] = {0, 0, 0};
    for (const particle& p : points) c[0] += p.x, c[1] += p.y, c[2] += p.z;
    for (double& v : c) v /= static_cast<double>(points.size());
    std::array<std::array<double, 3>, 3> t{};
    for (const particle& p : points) {
        const double d[3] = {p.x - c[0], p.y - c[1], p.z - c[2]};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) t[i][j] += d[i] * d[j];
    }
    for (auto& row : t)
        for (double& v : row) v /= static_cast<double>(points.size());
    g.eigenvalues = symmetricEigenvalues(t);
    const auto& l = g.eigenvalues;
    const double trace = l[0] + l[1] + l[2];
    if (trace > 0) g.asphericity = 1 - 3 * (l[0] * l[1] + l[1] * l[2] + l[2] * l[0]) / (trace * trace);
    if (t[0][0] + t[1][1] > 0) g.z_to_xy = t[2][2] / (t[0][0] + t[1][1]);
    return g;
}

}  // namespace dla
