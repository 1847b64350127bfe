#include "indexed_walker.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "cluster_index.h"
#include "drawrules.h"
#include "geometry.h"
#include "random.h"
#include "walk_tables.h"
#include "walker.h"

namespace dla {

namespace {

// The smallest sum of squares s for which float(sqrt(s)) > K, so that the kill test
// disto(glider) > K is exactly s >= threshold, with no square root.
double killThreshold(double K) {
    auto killed = [K](double s) {
        const double root = std::sqrt(s);
        if (root > static_cast<double>(std::numeric_limits<float>::max()) * 2) return true;  // rounds to infinity
        return static_cast<double>(static_cast<float>(root)) > K;
    };
    uint64_t lo = 0;  // killed(0) is false: K is positive
    uint64_t hi = std::bit_cast<uint64_t>(std::numeric_limits<double>::infinity());
    if (!killed(std::bit_cast<double>(hi))) return std::numeric_limits<double>::infinity();
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (killed(std::bit_cast<double>(mid)))
            hi = mid;
        else
            lo = mid;
    }
    return std::bit_cast<double>(hi);
}

double sumOfSquares(const particle& g) {
    const double x = g.x, y = g.y, z = g.z;
    return (x * x + y * y) + z * z;
}

}  // namespace

void constructIndexed(const settings& s, LList<particle>& cluster, LList<drawrule>& rules,
                      povout& scene, std::FILE* console, walk_stats* totals) {
    walk_stats stats;
    const walk_tables tables(s.grad, s.max_turn, s.velocity);
    const int32_t grad = tables.grad;
    const int32_t step_modulus = tables.step_modulus;
    const double step_width = tables.step_width;
    const fast_modulus release_mod = tables.release_mod, step_mod = tables.step_mod;
    const std::vector<double>& release_sin = tables.release_sin;
    const std::vector<double>& release_cos = tables.release_cos;
    const std::vector<step_entry>& steps = tables.steps;
    const bool tabulated_steps = !steps.empty();

    // Seeds join the index in the file's order, the reverse of the list's.
    cluster_index index(s.threshold);
    distance_field field;
    {
        std::vector<particle> seeds;
        for (LListIter<particle> it(cluster); !it.atEnd(); it.step()) seeds.push_back(it.item());
        for (auto it = seeds.rbegin(); it != seeds.rend(); ++it) {
            index.add(*it);
            field.add(*it);
        }
    }

    // No particle farther than this from a glider can be a hit, whatever the rounding.
    const double reach = (1.0 + static_cast<double>(s.threshold)) * (1.0 + 1e-5) + 1e-5;

    uint64_t state = random_state;
    int32_t max_rad = 0;
    double R = 0, kill_sum = 0;
    auto distancesChanged = [&] {
        R = releaseDistance(max_rad, s);
        kill_sum = killThreshold(killDistance(max_rad, s));
        field.cover(std::max(R, killDistance(max_rad, s)) * (1.0 + 1e-6) + 2.0);
    };
    distancesChanged();

    // The release point of the next two draws, from the tables.
    auto releaseFrom = [&](uint64_t& st) {
        const uint32_t ra = release_mod(static_cast<uint32_t>(nextRand(st)));
        const uint32_t rb = release_mod(static_cast<uint32_t>(nextRand(st)));
        return particle(static_cast<float>(release_sin[ra] * R), static_cast<float>(release_cos[ra] * R),
                        static_cast<float>(release_sin[rb] * R));
    };

    for (int32_t counter = 0; counter < s.num_particles;) {
        bool crowded = false;
        uint64_t st = state;
        particle start = releaseFrom(st);
        float gx = start.x, gy = start.y, gz = start.z;
        LList<particle>* adjacent = nullptr;

        // While the glider stays within sqrt(free2) of the anchor, no particle can be in its band.
        bool bounded = false;
        double ax = 0, ay = 0, az = 0, free2 = 0;
        double sum = sumOfSquares(start);
        for (;;) {
            ++stats.passes;
            if (!bounded) {
                ++stats.bounds;
                double lower = std::sqrt(sum) * (1.0 - 1e-12) - index.outerRadius();
                if (lower < 16.0) lower = std::max(lower, field.bound(gx, gy, gz));
                if (lower > reach) {
                    bounded = true;
                    ax = gx, ay = gy, az = gz;
                    free2 = (lower - reach) * (lower - reach) * (1.0 - 1e-9);
                } else {
                    ++stats.queries;
                    adjacent = index.getAdja(particle(gx, gy, gz), s.min_adja, s.max_adja, s.threshold, crowded);
                    if (adjacent != nullptr) break;
                }
            }
            const int32_t da = nextRand(st);
            const int32_t db = nextRand(st);
            if (tabulated_steps) {
                const step_entry& ea = steps[step_mod(static_cast<uint32_t>(da))];
                const step_entry& eb = steps[step_mod(static_cast<uint32_t>(db))];
                gx = static_cast<float>(gx + ea.sine);
                gy = static_cast<float>(gy + ea.cosine);
                gz = static_cast<float>(gz + eb.sine);
            } else {
                particle g(gx, gy, gz);
                stepGlider(g, stepAngle(da, step_modulus, step_width, grad),
                           stepAngle(db, step_modulus, step_width, grad), s.velocity);
                gx = g.x, gy = g.y, gz = g.z;
            }
            const double x = gx, y = gy, z = gz;
            sum = (x * x + y * y) + z * z;
            if (sum >= kill_sum || crowded) {
                crowded = false;
                ++stats.kills;
                const particle p = releaseFrom(st);
                gx = p.x, gy = p.y, gz = p.z;
                sum = sumOfSquares(p);
                bounded = false;
                continue;
            }
            if (bounded) {
                const double dx = x - ax, dy = y - ay, dz = z - az;
                if (!(dx * dx + dy * dy + dz * dz < free2)) bounded = false;
            }
        }
        state = st;
        const particle glider(gx, gy, gz);

        cluster.insert(glider, false);
        index.add(glider);
        field.add(glider);
        const float d = disto(glider);
        if (d > static_cast<float>(max_rad)) {
            max_rad = static_cast<int32_t>(d);
            distancesChanged();
        }
        ++counter;
        std::fprintf(console, "%d\n", counter);
        std::fflush(console);
        applyRules(scene, rules, *adjacent, glider);
        delete adjacent;
    }
    random_state = state;
    if (totals != nullptr) *totals = stats;
}

}  // namespace dla
