#include "cluster_stats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "messages.h"

namespace dla {

namespace {

// The shortest form that reads back as the same double.
std::string exact(double v) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

double perGlider(int64_t total, int64_t gliders) {
    return gliders > 0 ? static_cast<double>(total) / static_cast<double>(gliders) : 0;
}

// The analysis's members, each line ending in a comma, to go before the times.
std::string analysisMembers(const cluster_figures& f) {
    std::string m = analysisJsonMembers(f.analysis);
    m.pop_back();  // the line end after the last member
    m += ",\n";
    return m;
}

// An error bar's two significant digits.
std::string errorBar(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2g", v);
    return buffer;
}

// Four significant digits, for people.
std::string brief(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", v);
    return buffer;
}

}  // namespace

const char* outcomeName(run_outcome outcome) {
    switch (outcome) {
        case run_outcome::complete:
            return "complete";
        case run_outcome::stopped:
            return "stopped";
        case run_outcome::failed:
            return "failed";
    }
    return "";
}

point3 centreOfMass(const std::vector<particle>& points) {
    point3 sum{};
    for (const particle& p : points) {
        sum[0] += p.x;
        sum[1] += p.y;
        sum[2] += p.z;
    }
    if (!points.empty())
        for (double& s : sum) s /= static_cast<double>(points.size());
    return sum;
}

double radiusOfGyration(const std::vector<particle>& points) {
    if (points.empty()) return 0;
    const point3 c = centreOfMass(points);
    double sum = 0;
    for (const particle& p : points) {
        const double dx = p.x - c[0], dy = p.y - c[1], dz = p.z - c[2];
        sum += dx * dx + dy * dy + dz * dz;
    }
    return std::sqrt(sum / static_cast<double>(points.size()));
}

mass_radius massRadiusDimension(const std::vector<particle>& points, point3 c) {
    mass_radius m;
    std::vector<double> distances;
    distances.reserve(points.size());
    double sum = 0;
    for (const particle& p : points) {
        const double dx = p.x - c[0], dy = p.y - c[1], dz = p.z - c[2];
        sum += dx * dx + dy * dy + dz * dz;
        distances.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    const double highest = points.empty() ? 0 : std::sqrt(sum / static_cast<double>(points.size()));
    if (!(highest >= 2 * mass_radius_lowest)) return m;
    std::sort(distances.begin(), distances.end());
    // Least squares of y = log N on x = log r.
    const double lo = std::log(mass_radius_lowest), hi = std::log(highest);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (int i = 0; i < mass_radius_count; ++i) {
        const double x = lo + (hi - lo) * i / (mass_radius_count - 1);
        const auto inside = std::upper_bound(distances.begin(), distances.end(), std::exp(x)) - distances.begin();
        if (inside == 0) continue;  // nothing near the centre of a hollow cluster yet
        const double y = std::log(static_cast<double>(inside));
        sx += x, sy += y, sxx += x * x, sxy += x * y;
        ++n;
    }
    const double denominator = n * sxx - sx * sx;
    if (n < 3 || !(denominator > 0)) return m;
    m.defined = true;
    m.dimension = (n * sxy - sx * sy) / denominator;
    m.r_lowest = mass_radius_lowest;
    m.r_highest = highest;
    return m;
}

cluster_figures clusterFigures(const std::vector<particle>& points, int64_t seeds, const walk_counters& walk,
                               double seconds, const join_tally& joins) {
    cluster_figures f;
    f.particles = static_cast<int64_t>(points.size());
    f.seeds = seeds;
    f.gliders = f.particles - seeds;
    f.centre = centreOfMass(points);
    f.radius_of_gyration = radiusOfGyration(points);
    if (!points.empty()) {
        f.lowest = f.highest = {points[0].x, points[0].y, points[0].z};
        for (const particle& p : points) {
            const double v[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; ++a) {
                f.lowest[a] = std::min(f.lowest[a], v[a]);
                f.highest[a] = std::max(f.highest[a], v[a]);
            }
        }
    }
    if (!points.empty()) f.dimension = massRadiusDimension(points, {points[0].x, points[0].y, points[0].z});
    f.analysis = analyseCluster(points, joins);
    f.walk = walk;
    f.seconds = seconds;
    return f;
}

std::string statsText(const cluster_figures& f) {
    const std::string p = "dla: stats: ";
    std::string t;
    t += p + "particles " + std::to_string(f.particles) + " (" + count(f.seeds, "seed", "seeds") + ", " +
         count(f.gliders, "glider", "gliders") + ")";
    if (f.outcome != run_outcome::complete)
        t += std::string(", the run ") + outcomeName(f.outcome) + " after " + std::to_string(f.gliders) + " of " +
             std::to_string(f.gliders_wanted) + " gliders";
    t += '\n';
    t += p + "radius of gyration " + brief(f.radius_of_gyration) + " about the centre of mass (" +
         brief(f.centre[0]) + ", " + brief(f.centre[1]) + ", " + brief(f.centre[2]) + ")\n";
    t += p + "extent";
    const char* axes[] = {" x ", ", y ", ", z "};
    for (int a = 0; a < 3; ++a)
        t += axes[a] + brief(f.highest[a] - f.lowest[a]) + " (" + brief(f.lowest[a]) + " to " + brief(f.highest[a]) + ")";
    t += " between particle centres\n";
    const mass_radius_fit& m = f.analysis.mass_radius;
    if (m.defined)
        t += p + "fractal dimension " + brief(m.dimension) + " +- " + errorBar(m.error) + " (mass-radius slope for r from " +
             brief(m.r_lowest) + " to " + brief(m.r_highest) + ", " + brief(m.r_lowest / m.bond) + " to " +
             brief(m.r_highest / m.bond) + " bond lengths, about the first seed)\n";
    else if (f.analysis.bond > 0)
        t += p + "fractal dimension not estimated: the cluster is too small (from " + brief(mass_fit_lowest_bonds) +
             " bond lengths out to half its farthest particle's distance from the first seed is less than a factor of 2)\n";
    else
        t += p + "fractal dimension not estimated: no glider joined, so there is no bond length to measure from\n";
    const rg_fit& g = f.analysis.rg_dimension;
    if (g.defined)
        t += p + "fractal dimension " + brief(g.dimension) + " +- " + errorBar(g.error) +
             " from the radius of gyration against the count, " + std::to_string(g.n_lowest) + " to " +
             std::to_string(g.n_highest) + " particles\n";
    else if (g.counts < rg_fit_fewest_counts)
        t += p + "fractal dimension from the radius of gyration against the count not estimated: the cluster gives " +
             count(g.counts, "count", "counts") + " from " + std::to_string(rg_fit_fewest) + " particles on, where the fit takes " +
             std::to_string(rg_fit_fewest_counts) + "\n";
    else
        t += p + "fractal dimension from the radius of gyration against the count not estimated: the radius of gyration does"
                 " not grow with the count\n";
    const gyration_shape& s = f.analysis.shape;
    t += p + "shape: gyration tensor eigenvalues " + brief(s.eigenvalues[0]) + ", " + brief(s.eigenvalues[1]) + ", " +
         brief(s.eigenvalues[2]) + ", asphericity " + brief(s.asphericity) + ", <z^2>/<x^2+y^2> " + brief(s.z_to_xy) +
         " (1/2 when not flattened)\n";
    if (f.analysis.bond > 0) {
        t += p + "joins: mean bond length " + brief(f.analysis.bond) + ", touching";
        const std::vector<int64_t>& n = f.analysis.neighbours;
        bool first = true;
        for (size_t k = 0; k < n.size(); ++k) {
            if (n[k] == 0) continue;
            t += first ? " " : ", ";
            t += std::to_string(k);
            t += ": ";
            t += std::to_string(n[k]);
            first = false;
        }
        t += "\n";
    }
    t += p + "walk " + std::to_string(f.walk.steps) + " steps, " + std::to_string(f.walk.releases) + " releases, " +
         std::to_string(f.walk.kills) + " kills (" + std::to_string(f.walk.crowded_kills) + " of them crowded)";
    if (f.gliders > 0)
        t += ", " + brief(perGlider(f.walk.releases, f.gliders)) + " releases and " +
             brief(perGlider(f.walk.kills, f.gliders)) + " kills per glider";
    t += "\n";
    if (std::string_view(f.model) != "exact")
        t += p + "model " + f.model +
             ": first-passage jumps far from the cluster, the same clusters in distribution only\n";
    const double per = f.gliders > 0 ? f.seconds / static_cast<double>(f.gliders) : 0;
    t += p + "time " + brief(f.seconds) + " s, " + brief(per * 1e3) + " ms per glider" +
         (f.threads > 0 ? ", on " + count(f.threads, "thread", "threads") : "") + "\n";
    return t;
}

std::string statsJson(const cluster_figures& f) {
    auto triple = [](const point3& v) {
        std::string t = "[";
        t.append(exact(v[0])).append(", ").append(exact(v[1])).append(", ").append(exact(v[2])).append("]");
        return t;
    };
    point3 size;
    for (int a = 0; a < 3; ++a) size[a] = f.highest[a] - f.lowest[a];
    std::string j = "{\n";
    j += std::string("  \"outcome\": \"") + outcomeName(f.outcome) + "\",\n";
    j += "  \"gliders_wanted\": " + std::to_string(f.gliders_wanted) + ",\n";
    j += "  \"particles\": " + std::to_string(f.particles) + ",\n";
    j += "  \"seeds\": " + std::to_string(f.seeds) + ",\n";
    j += "  \"gliders\": " + std::to_string(f.gliders) + ",\n";
    j += "  \"centre_of_mass\": " + triple(f.centre) + ",\n";
    j += "  \"radius_of_gyration\": " + exact(f.radius_of_gyration) + ",\n";
    j += "  \"extent\": {\"lowest\": " + triple(f.lowest) + ", \"highest\": " + triple(f.highest) +
         ", \"size\": " + triple(size) + "},\n";
    if (f.dimension.defined)
        j += "  \"fractal_dimension\": {\"mass_radius\": " + exact(f.dimension.dimension) + ", \"r_lowest\": " +
             exact(f.dimension.r_lowest) + ", \"r_highest\": " + exact(f.dimension.r_highest) +
             ", \"radii\": " + std::to_string(mass_radius_count) + "},\n";
    else
        j += "  \"fractal_dimension\": null,\n";
    j += "  \"walk\": {\"steps\": " + std::to_string(f.walk.steps) + ", \"releases\": " + std::to_string(f.walk.releases) +
         ", \"kills\": " + std::to_string(f.walk.kills) + ", \"crowded_kills\": " + std::to_string(f.walk.crowded_kills) +
         ", \"releases_per_glider\": " + exact(perGlider(f.walk.releases, f.gliders)) +
         ", \"kills_per_glider\": " + exact(perGlider(f.walk.kills, f.gliders)) + "},\n";
    j += analysisMembers(f);
    const double per = f.gliders > 0 ? f.seconds / static_cast<double>(f.gliders) : 0;
    j += std::string("  \"model\": \"") + f.model + "\",\n";
    if (f.threads > 0) j += "  \"threads\": " + std::to_string(f.threads) + ",\n";
    j += "  \"seconds\": " + exact(f.seconds) + ",\n";
    j += "  \"seconds_per_glider\": " + exact(per) + "\n";
    j += "}\n";
    return j;
}

std::string dimensionsInBrief(const cluster_figures& f) {
    std::string t;
    const mass_radius_fit& m = f.analysis.mass_radius;
    if (m.defined)
        t += brief(m.dimension) + " +- " + errorBar(m.error) + " (mass-radius, r " + brief(m.r_lowest) + " to " +
             brief(m.r_highest) + ")";
    const rg_fit& g = f.analysis.rg_dimension;
    if (g.defined) {
        if (!t.empty()) t += ", ";
        t += brief(g.dimension) + " +- " + errorBar(g.error) + " from Rg(N)";
    }
    return t;
}

stats_collector::stats_collector(bool wanted, const std::string& json_file)
    : wanted_(wanted || !json_file.empty()), json_(json_file, "statistics file") {}

std::string stats_collector::refusal(const std::string& varfile, const std::string& scene,
                                     const std::string& points) const {
    if (!json_.isWanted()) return "";
    const std::string quoted = quotedName(json_.name());
    if (!json_.isOpen())
        return "cannot write the statistics file " + quoted + ": " + json_.openError() +
               "; check that its folder exists and may be written, or name another file";
    if (json_.isSameFileAs(varfile))
        return "the statistics file " + quoted + " is the variable file itself, which writing it would destroy; name another file";
    if (json_.isSameFileAs(scene) || (!points.empty() && json_.isSameFileAs(points)))
        return "the statistics file " + quoted + " is also the " + (json_.isSameFileAs(scene) ? "scene" : "points") +
               " file; give them different names";
    return "";
}

void stats_collector::begin(int64_t seeds) {
    seeds_ = seeds;
    start_ = std::chrono::steady_clock::now();
}

void stats_collector::joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) {
    (void)count;
    ++gliders_;
    joins_.add(glider, adjacent.size, adjacent.head != nullptr ? &adjacent.head->item : nullptr);
    totals_ = totals;
}

void stats_collector::finish(LList<particle>& cluster, std::FILE* errors, run_outcome outcome, int64_t wanted) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::vector<particle> points;
    points.reserve(static_cast<size_t>(cluster.size));
    for (LListIter<particle> it(cluster); !it.atEnd(); it.step()) points.push_back(it.item());
    std::reverse(points.begin(), points.end());
    points.resize(std::min(points.size(), static_cast<size_t>(seeds_ + gliders_)));
    cluster_figures f = clusterFigures(points, seeds_, totals_, seconds, joins_);
    f.outcome = outcome;
    f.gliders_wanted = wanted;
    f.threads = threads_;
    f.model = model_;
    std::fputs(statsText(f).c_str(), errors);
    std::fflush(errors);
    if (json_.isWanted()) json_.replaceWhole(statsJson(f));
    figures_ = std::move(f);
}

}  // namespace dla
