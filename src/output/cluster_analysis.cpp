#include "cluster_analysis.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace dla {

std::string exactNumber(double v) {
    if (!std::isfinite(v)) return "null";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

cluster_analysis analyseCluster(const std::vector<particle>& points, const join_tally& joins) {
    cluster_analysis a;
    a.bond = joins.meanBond();
    a.neighbours = joins.neighbours();
    if (!points.empty()) {
        const double first[3] = {points[0].x, points[0].y, points[0].z};
        a.mass_radius = massRadiusFit(points, first, a.bond);
    }
    a.growth = radiusOfGyrationSeries(points);
    a.rg_dimension = rgDimension(a.growth);
    a.shape = gyrationShape(points);
    return a;
}

namespace {

template <typename T>
std::string list(const std::vector<T>& values) {
    std::string t = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) t += ", ";
        if constexpr (std::is_floating_point_v<T>)
            t += exactNumber(values[i]);
        else
            t += std::to_string(values[i]);
    }
    return t + "]";
}

}  // namespace

std::string analysisJsonMembers(const cluster_analysis& a) {
    std::string j;
    j += "  \"bond_length\": " + (a.bond > 0 ? exactNumber(a.bond) : std::string("null")) + ",\n";
    j += "  \"neighbours_at_join\": " + list(a.neighbours) + ",\n";
    const mass_radius_fit& m = a.mass_radius;
    if (m.defined) {
        j += "  \"mass_radius\": {\"dimension\": " + exactNumber(m.dimension) + ", \"error\": " + exactNumber(m.error) +
             ", \"r_lowest\": " + exactNumber(m.r_lowest) + ", \"r_highest\": " + exactNumber(m.r_highest) +
             ", \"bonds_lowest\": " + exactNumber(m.r_lowest / m.bond) + ", \"bonds_highest\": " +
             exactNumber(m.r_highest / m.bond) + ", \"radii\": " + std::to_string(m.fit_last - m.fit_first + 1) +
             ", \"table\": {\"r\": " + list(m.radii) + ", \"n\": " + list(m.counts) + ", \"local_slope\": " +
             list(m.local_slopes) + "}},\n";
    } else {
        j += "  \"mass_radius\": null,\n";
    }
    j += "  \"rg_series\": {\"n\": " + list(a.growth.counts) + ", \"rg\": " + list(a.growth.radii) + "},\n";
    const rg_fit& g = a.rg_dimension;
    if (g.defined)
        j += "  \"rg_dimension\": {\"dimension\": " + exactNumber(g.dimension) + ", \"error\": " + exactNumber(g.error) +
             ", \"n_lowest\": " + std::to_string(g.n_lowest) + ", \"n_highest\": " + std::to_string(g.n_highest) +
             ", \"counts\": " + std::to_string(g.counts) + "},\n";
    else
        j += "  \"rg_dimension\": null,\n";
    const gyration_shape& s = a.shape;
    j += "  \"gyration_tensor\": {\"eigenvalues\": [" + exactNumber(s.eigenvalues[0]) + ", " +
         exactNumber(s.eigenvalues[1]) + ", " + exactNumber(s.eigenvalues[2]) + "], \"asphericity\": " +
         exactNumber(s.asphericity) + ", \"z_to_xy\": " + exactNumber(s.z_to_xy) + "}\n";
    return j;
}

}  // namespace dla
