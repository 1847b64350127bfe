#include "mass_radius.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dla {

namespace {

std::vector<double> sortedDistances(const std::vector<particle>& points, const double c[3]) {
    std::vector<double> d;
    d.reserve(points.size());
    for (const particle& p : points) {
        const double dx = p.x - c[0], dy = p.y - c[1], dz = p.z - c[2];
        d.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    std::sort(d.begin(), d.end());
    return d;
}

int64_t countWithin(const std::vector<double>& sorted, double r) {
    return std::upper_bound(sorted.begin(), sorted.end(), r) - sorted.begin();
}

// The table's local slopes, and the fit over rows first to last of it.
void fitTable(mass_radius_fit& m) {
    const int rows = static_cast<int>(m.radii.size());
    m.local_slopes.assign(rows > 0 ? static_cast<size_t>(rows - 1) : 0, std::numeric_limits<double>::quiet_NaN());
    for (int i = 0; i + 1 < rows; ++i)
        if (m.counts[i] > 0)
            m.local_slopes[i] = std::log(static_cast<double>(m.counts[i + 1]) / static_cast<double>(m.counts[i])) /
                                std::log(m.radii[i + 1] / m.radii[i]);
    std::vector<double> x, y, slopes;
    for (int i = m.fit_first; i <= m.fit_last; ++i) {
        if (m.counts[i] == 0) continue;  // nothing near the centre of a hollow set yet
        x.push_back(std::log(m.radii[i]));
        y.push_back(std::log(static_cast<double>(m.counts[i])));
        if (i < m.fit_last && std::isfinite(m.local_slopes[i])) slopes.push_back(m.local_slopes[i]);
    }
    if (x.size() < 3 || slopes.size() < 2) return;
    m.dimension = leastSquaresSlope(x, y);
    m.error = meanAndError(slopes).error;
    m.r_lowest = m.radii[m.fit_first];
    m.r_highest = m.radii[m.fit_last];
    m.defined = std::isfinite(m.dimension);
}

}  // namespace

double leastSquaresSlope(const std::vector<double>& x, const std::vector<double>& y) {
    const size_t n = x.size();
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) mx += x[i], my += y[i];
    mx /= static_cast<double>(n), my /= static_cast<double>(n);
    double sxx = 0, sxy = 0;
    for (size_t i = 0; i < n; ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        sxy += (x[i] - mx) * (y[i] - my);
    }
    return sxy / sxx;
}

mean_error meanAndError(const std::vector<double>& values) {
    mean_error e;
    const size_t n = values.size();
    if (n == 0) return e;
    for (double v : values) e.mean += v;
    e.mean /= static_cast<double>(n);
    if (n < 2) return e;
    double ss = 0;
    for (double v : values) ss += (v - e.mean) * (v - e.mean);
    e.error = std::sqrt(ss / static_cast<double>(n - 1) / static_cast<double>(n));
    return e;
}

mass_radius_fit massRadiusFit(const std::vector<particle>& points, const double centre[3], double bond) {
    mass_radius_fit m;
    m.bond = bond;
    if (!(bond > 0) || points.empty()) return m;
    const std::vector<double> d = sortedDistances(points, centre);
    const double farthest = d.back(), lowest = mass_fit_lowest_bonds * bond;
    const double highest = mass_fit_highest_share * farthest;
    // Rows at lowest * 2^(k / per octave), k from -inside on, while within the farthest particle.
    for (int k = -mass_table_steps_inside;; ++k) {
        const double r = lowest * std::exp2(static_cast<double>(k) / mass_radii_per_octave);
        if (r > farthest) break;
        if (k <= 0 || r <= highest) m.fit_last = static_cast<int>(m.radii.size());
        m.radii.push_back(r);
        m.counts.push_back(countWithin(d, r));
    }
    m.fit_first = mass_table_steps_inside;
    if (m.fit_last - m.fit_first + 1 < mass_fit_fewest_radii) {
        m.fit_first = m.fit_last = 0;
        m.local_slopes.clear();
        return m;
    }
    fitTable(m);
    return m;
}

mass_radius_fit massRadiusFitOver(const std::vector<particle>& points, const double centre[3], double lowest,
                                  double highest, int steps) {
    mass_radius_fit m;
    if (points.empty() || steps < 3 || !(lowest > 0) || !(highest > lowest)) return m;
    const std::vector<double> d = sortedDistances(points, centre);
    const double lo = std::log(lowest), hi = std::log(highest);
    for (int i = 0; i < steps; ++i) {
        const double r = std::exp(lo + (hi - lo) * i / (steps - 1));
        m.radii.push_back(r);
        m.counts.push_back(countWithin(d, r));
    }
    m.fit_first = 0;
    m.fit_last = steps - 1;
    fitTable(m);
    return m;
}

}  // namespace dla
