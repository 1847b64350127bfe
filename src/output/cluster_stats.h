// The cluster's figures at the end of a run (--stats): its size and shape, its fractal
// dimensions with their errors (cluster_analysis.h), the walk's totals and the time per glider.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cluster_analysis.h"
#include "join_tally.h"
#include "llist.h"
#include "output_file.h"
#include "particle.h"
#include "run_observer.h"

namespace dla {

using point3 = std::array<double, 3>;

point3 centreOfMass(const std::vector<particle>& points);
// The root mean square distance from the centre of mass; 0 for no points.
double radiusOfGyration(const std::vector<particle>& points);

// The mass-radius dimension: the least-squares slope of log N(r) against log r, N(r) the number
// of points within r of centre, at mass_radius_count radii spaced evenly in log r from
// mass_radius_lowest (two particle diameters, below which a cluster of touching spheres is no
// fractal) to the root mean square distance of the points from centre (beyond it the outer
// branches are still growing and N(r) falls behind). Not defined when that distance is below
// twice the lowest radius. A cluster is measured about its first seed, where it began to grow:
// its centre of mass can lie in a void off to one side.
inline constexpr double mass_radius_lowest = 2.0;
inline constexpr int mass_radius_count = 12;
struct mass_radius {
    bool defined = false;
    double dimension = 0;
    double r_lowest = 0, r_highest = 0;
};
mass_radius massRadiusDimension(const std::vector<particle>& points, point3 centre);

// How the run ended: its figures are those of the cluster made, whichever.
enum class run_outcome { complete, stopped, failed };
const char* outcomeName(run_outcome outcome);

struct cluster_figures {
    run_outcome outcome = run_outcome::complete;
    int64_t gliders_wanted = 0;  // the run's "do"
    int64_t particles = 0, seeds = 0, gliders = 0;
    point3 centre{};
    double radius_of_gyration = 0;
    point3 lowest{}, highest{};  // the bounding box of the particles' centres
    mass_radius dimension;  // the fixed range above, as earlier versions gave it
    cluster_analysis analysis;
    walk_counters walk;
    double seconds = 0;  // of the construction: the only figure that depends on timing
    int threads = 0;     // the threads the run took (0: not known); like the time, may differ between runs
    const char* model = "exact";  // the walk: "exact", or "jumps" (equal to it in distribution only)
};
// points oldest first, the first seeds of them seeds; joins, what the gliders' joins told.
cluster_figures clusterFigures(const std::vector<particle>& points, int64_t seeds, const walk_counters& walk,
                               double seconds, const join_tally& joins);

// The figures as lines for standard error, each starting "dla: stats: ".
std::string statsText(const cluster_figures& f);
// The same figures as one JSON object, numbers in the shortest form that reads back exactly.
std::string statsJson(const cluster_figures& f);
// The fractal dimensions in brief, for the closing summary: "2.43 +- 0.19 (mass-radius, r 3.586
// to 17.06), 2.539 +- 0.13 from Rg(N)"; "" when neither is estimated.
std::string dimensionsInBrief(const cluster_figures& f);

// Collects the walk's totals and the time as the run goes, and reports at the end.
class stats_collector : public run_observer {
public:
    // wanted: --stats; json_file: --stats=FILE.json, opened without truncating, or "".
    stats_collector(bool wanted, const std::string& json_file);
    bool isWanted() const { return wanted_; }
    // Why the JSON file cannot be used, a message without "dla: ", or "".
    std::string refusal(const std::string& varfile, const std::string& scene, const std::string& points) const;

    // The JSON file, for the lock and the wait for a reader.
    output_file& file() { return json_; }

    // The construction starts now, from seeds particles.
    void begin(int64_t seeds);
    // The run takes this many threads.
    void ranOn(int threads) { threads_ = threads; }
    // The run's walk model, "exact" or "jumps".
    void ranWith(const char* model) { model_ = model; }
    void joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) override;
    // Writes the block to errors and puts the JSON in place of the file's contents, whole (see
    // output_file::replaceWhole); cluster is the whole cluster made, newest first, of wanted
    // gliders; of those, the ones joined since the last that this was told of are left out, so
    // that a run that failed part way through a join tells what the other outputs hold. Throws
    // output_write_error.
    void finish(LList<particle>& cluster, std::FILE* errors, run_outcome outcome, int64_t wanted);
    // The figures finish() reported, once it has.
    const std::optional<cluster_figures>& figures() const { return figures_; }

private:
    bool wanted_;
    output_file json_;
    int64_t seeds_ = 0, gliders_ = 0;
    int threads_ = 0;
    const char* model_ = "exact";
    walk_counters totals_;
    join_tally joins_;
    std::optional<cluster_figures> figures_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace dla
