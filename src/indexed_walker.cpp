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

// One step from the tables: the products velocity * sin and velocity * cos were made once.
struct table_stepper {
    const step_entry* steps;
    fast_modulus mod;
    void operator()(uint64_t& st, float& x, float& y, float& z) const {
        const step_entry& ea = steps[mod(static_cast<uint32_t>(nextRand(st)))];
        const step_entry& eb = steps[mod(static_cast<uint32_t>(nextRand(st)))];
        x = static_cast<float>(x + ea.sine);
        y = static_cast<float>(y + ea.cosine);
        z = static_cast<float>(z + eb.sine);
    }
};

// One step with sin and cos taken afresh, for step moduli too large to tabulate.
struct computed_stepper {
    int32_t modulus;
    double width;
    int32_t grad;
    float velocity;
    void operator()(uint64_t& st, float& x, float& y, float& z) const {
        const float a = stepAngle(nextRand(st), modulus, width, grad);
        const float b = stepAngle(nextRand(st), modulus, width, grad);
        particle g(x, y, z);
        stepGlider(g, a, b, velocity);
        x = g.x, y = g.y, z = g.z;
    }
};

// A glider on passes whose query is known to find nothing.
struct free_walk {
    float x, y, z;
    uint64_t state;
    double sum;      // x^2 + y^2 + z^2 as the kill test forms it
    int64_t passes;  // passes taken
    bool killed;     // false: it left the ball in which no query is needed
};

// Takes passes with no query while the glider stays within sqrt(free2) of the anchor: each pass
// a step and the kill test, until the glider is killed or leaves that ball. Kept out of line so
// that its few values stay in registers.
template <typename Stepper>
[[gnu::noinline]] void walkFree(free_walk& w, const Stepper& step, double kill_sum, double ax, double ay,
                                double az, double free2) {
    float x = w.x, y = w.y, z = w.z;
    uint64_t st = w.state;
    int64_t passes = 0;
    double sum;
    bool killed;
    for (;;) {
        ++passes;
        step(st, x, y, z);
        const double dx = x, dy = y, dz = z;
        sum = (dx * dx + dy * dy) + dz * dz;
        if (sum >= kill_sum) {
            killed = true;
            break;
        }
        const double ex = dx - ax, ey = dy - ay, ez = dz - az;
        if (!(ex * ex + ey * ey + ez * ez < free2)) {
            killed = false;
            break;
        }
    }
    w.x = x, w.y = y, w.z = z;
    w.state = st;
    w.sum = sum;
    w.passes += passes;
    w.killed = killed;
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
    const table_stepper by_table{steps.data(), step_mod};
    const computed_stepper by_computing{step_modulus, step_width, grad, s.velocity};
    auto walkOn = [&](free_walk& w, double ax, double ay, double az, double free2) {
        if (tabulated_steps)
            walkFree(w, by_table, kill_sum, ax, ay, az, free2);
        else
            walkFree(w, by_computing, kill_sum, ax, ay, az, free2);
    };
    auto stepOnce = [&](free_walk& w) {
        if (tabulated_steps)
            by_table(w.state, w.x, w.y, w.z);
        else
            by_computing(w.state, w.x, w.y, w.z);
    };

    for (int32_t counter = 0; counter < s.num_particles;) {
        free_walk w{};
        w.state = state;
        auto releaseGlider = [&] {
            const particle p = releaseFrom(w.state);
            w.x = p.x, w.y = p.y, w.z = p.z;
            w.sum = sumOfSquares(p);
        };
        releaseGlider();
        LList<particle>* adjacent = nullptr;
        for (;;) {
            // The pass at the glider's position: first the cheapest bound on its distance to the
            // cluster, and passes with no query for as long as that bound allows.
            ++stats.bounds;
            double lower = std::sqrt(w.sum) * (1.0 - 1e-12) - index.outerRadius();
            if (lower < 16.0) lower = std::max(lower, field.bound(w.x, w.y, w.z));
            if (lower > reach) {
                walkOn(w, w.x, w.y, w.z, (lower - reach) * (lower - reach) * (1.0 - 1e-9));
                if (w.killed) {
                    ++stats.kills;
                    releaseGlider();
                }
                continue;
            }
            ++stats.queries;
            ++w.passes;
            bool crowded = false;
            adjacent = index.getAdja(particle(w.x, w.y, w.z), s.min_adja, s.max_adja, s.threshold, crowded);
            if (adjacent != nullptr) break;
            stepOnce(w);
            w.sum = sumOfSquares(particle(w.x, w.y, w.z));
            if (w.sum >= kill_sum || crowded) {
                ++stats.kills;
                releaseGlider();
            }
        }
        stats.passes += w.passes + 1;  // the pass that found the list
        state = w.state;
        const particle glider(w.x, w.y, w.z);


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
