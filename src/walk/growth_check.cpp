#include "growth_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "exit_status.h"
#include "margins.h"
#include "messages.h"
#include "step.h"

namespace dla {

namespace {

// Relative room for the float roundings of release points, steps and distances (each at most
// 2^-23 relative), taken wide.
constexpr double slack = 1e-6;
// The cluster's radius is an int32_t: every distance a glider can join at must stay below this.
constexpr double radius_limit = 2147483648.0;

// Every place at which a glider can be queried before the first join lies in this shell around
// the origin.
struct shell {
    double lo, hi;
};

// The seeds' positions and distances from the origin.
struct seed_at {
    particle p;
    double from_origin;
};

enum class cause { none, too_few, crowded_everywhere, coincident };

struct finding {
    cause why = cause::none;
    int64_t reachable = 0;  // seeds that some place in the shell can touch
    int64_t covering = 0;   // seeds that every place in the shell touches
};

// Whether no glider can join while the cluster holds only the seeds, gliders being queried only
// within g. Then no glider ever joins, the shell never changes, and the run never ends.
//
// A seed farther from g than the hit reach (and a margin) touches no place in it. A seed whose
// band holds the whole of g touches every place in it: when more than maxadja do, every query
// is crowded. Seeds at one place touch the same places; when fewer than minadja seeds cover g
// and every other reachable seed, with the seeds at its place and the covering ones, makes more
// than maxadja, a place touches too few or too many, never a number that joins.
finding examine(const std::vector<seed_at>& seeds, shell g, const walk_params& p) {
    const double t = p.threshold;
    // The hit reach, and the rounding of the distances to the shell's bounds.
    const double reach = hitReach(p.threshold) + 1e-4 * (1.0 + g.hi);
    finding f;
    std::vector<std::array<float, 3>> others;  // reachable seeds that do not cover g
    for (const seed_at& seed : seeds) {
        const double d = seed.from_origin;
        const double nearest = std::max({0.0, d - g.hi, g.lo - d});
        const double farthest = d + g.hi;
        if (!(nearest <= reach)) continue;
        ++f.reachable;
        if (farthest * (1 + slack) + slack <= 1.0 + t && nearest * (1 - slack) - slack >= 1.0 - t)
            ++f.covering;
        else
            others.push_back({seed.p.x, seed.p.y, seed.p.z});
    }
    const int64_t min = p.min_adja, max = p.max_adja;
    if (f.reachable < min) {
        f.why = cause::too_few;
    } else if (f.covering > max) {
        f.why = cause::crowded_everywhere;
    } else if (f.covering < min) {
        // The smallest number of seeds at one place among the others.
        std::sort(others.begin(), others.end());
        int64_t fewest = std::numeric_limits<int64_t>::max();
        for (size_t i = 0; i < others.size();) {
            size_t j = i;
            while (j < others.size() && others[j] == others[i]) ++j;
            fewest = std::min(fewest, static_cast<int64_t>(j - i));
            i = j;
        }
        if (!others.empty() && f.covering + fewest > max) f.why = cause::coincident;
    }
    return f;
}

std::string crowdMessage(const finding& f, const walk_params& p) {
    const std::string maxadja = quoted("maxadja") + " (" + std::to_string(p.max_adja) + ")";
    if (f.why == cause::crowded_everywhere)
        return quoted("threshold") + " " + shortNumber(p.threshold) + " is so wide that " +
               count(f.covering, "seed particle lies", "seed particles lie") +
               " within the band of every place a glider can be, more than " + maxadja +
               ", so every glider is crowded out and none can ever join; lower threshold or raise maxadja";
    return "every seed particle within the gliders' reach lies at the same place as enough other seeds that a"
           " glider touching it touches more than " +
           maxadja + ", so none can ever join; remove the repeated seeds or raise maxadja";
}

}  // namespace

double frozenFrom(float velocity) {
    // Half the spacing below a float c in [2^e, 2^(e+1)) is at least 2^(e-25); it must exceed
    // every step, at most velocity in each coordinate, with room for the double sum's rounding.
    const double step = static_cast<double>(velocity) * (1 + slack);
    if (!(step > 0)) return 0;
    const double half_spacing = std::ldexp(1.0, std::ilogb(step) + 1);  // a power of two above step
    const double from = std::ldexp(half_spacing, 25);
    return from > static_cast<double>(std::numeric_limits<float>::max()) ? std::numeric_limits<double>::infinity()
                                                                         : from;
}

growth_verdict checkGrowth(const walk_params& p, LList<particle>& seeds) {
    const double R = releaseDistance(0, p);
    const double K = killDistance(0, p);
    const double v = p.velocity;
    // Release points lie from R to R sqrt 2 from the origin; a glider that is not killed lies
    // within K. These only grow when a glider joins.
    const double farthest_walk = std::max(K, R * std::sqrt(2.0));

    if (!(farthest_walk * (1 + slack) + slack < radius_limit)) {
        const bool release = R * std::sqrt(2.0) >= K;
        return {status_varfile_refused,
                std::string(release ? "gliders released at " + quoted("releaseoffset") + " " +
                                          shortNumber(p.release_offset) + " lie as far as " + shortNumber(R * std::sqrt(2.0))
                                    : "gliders walk as far as the kill distance " + shortNumber(K) + " (" +
                                          quoted("releaseoffset") + " plus " + quoted("killoffset") + ")") +
                    " from the origin, but the cluster's radius must stay below 2147483648; lower " +
                    (release ? "releaseoffset" : "killoffset")};
    }

    std::vector<seed_at> at;
    for (LListIter<particle> it(seeds); !it.atEnd(); it.step()) {
        const particle seed = it.item();
        const double x = seed.x, y = seed.y, z = seed.z;
        at.push_back({seed, std::sqrt(x * x + y * y + z * z)});
    }
    const int64_t total = static_cast<int64_t>(at.size());
    const std::string minadja = quoted("minadja") + " is " + std::to_string(p.min_adja);
    const double reach = farthest_walk + 1.0 + p.threshold;

    const finding everywhere = examine(at, {0.0, farthest_walk * (1 + slack) + slack}, p);
    switch (everywhere.why) {
        case cause::none:
            break;
        case cause::too_few:
            if (total == 0)
                return {status_cannot_grow,
                        "there is no seed particle, so no glider can ever join; add one, as in \"seed 0 0 0\""};
            if (total < p.min_adja)
                return {status_cannot_grow, std::string(total == 1 ? "there is " : "there are ") +
                                                count(total, "seed particle", "seed particles") + " but " + minadja +
                                                ", so no glider can ever join; add seeds or lower minadja"};
            if (everywhere.reachable == 0)
                return {status_cannot_grow,
                        "every seed particle lies farther than " + shortNumber(reach) +
                            " from the origin, beyond the gliders' reach, so no glider can ever join;"
                            " move a seed nearer the origin or raise releaseoffset"};
            return {status_cannot_grow,
                    "only " + count(everywhere.reachable, "seed particle lies", "seed particles lie") + " within " +
                        shortNumber(reach) + " of the origin, the gliders' reach, but " + minadja +
                        ", so no glider can ever join; move seeds nearer the origin or lower minadja"};
        case cause::crowded_everywhere:
        case cause::coincident:
            return {status_cannot_grow, crowdMessage(everywhere, p)};
    }

    // A velocity so large that every step lands beyond the kill distance: a step moves a glider
    // by at least velocity, and a release point lies within R sqrt 2. Gliders are then queried
    // only at release points.
    const double release_lo = R * (1 - slack), release_hi = R * std::sqrt(2.0) * (1 + slack);
    if (v * (1 - slack) > (K + R * std::sqrt(2.0)) * (1 + slack) + slack) {
        const finding f = examine(at, {release_lo, release_hi}, p);
        if (f.why != cause::none)
            return {status_cannot_grow,
                    quoted("velocity") + " " + shortNumber(v) + " is so large that every step takes a glider beyond the kill distance " +
                        shortNumber(K) + ", so gliders are only ever where they are released, from " + shortNumber(R) + " to " +
                        shortNumber(R * std::sqrt(2.0)) + " from the origin, where none can join; lower velocity"};
    }

    // A velocity so small that a coordinate of magnitude F or more never changes: each coordinate
    // of a glider keeps its release value or stays within F of 0, so its distance from the origin
    // stays within sqrt(|p|^2 -+ 3 F^2) of a release point p.
    const double F = frozenFrom(p.velocity);
    const double lo_square = release_lo * release_lo - 3 * F * F;
    if (lo_square > 0) {
        const double hi = std::min(farthest_walk * (1 + slack) + slack,
                                   std::sqrt(release_hi * release_hi + 3 * F * F) * (1 + slack));
        const double lo = std::sqrt(lo_square) * (1 - slack);
        const finding f = examine(at, {lo, hi}, p);
        if (f.why != cause::none)
            return {status_cannot_grow,
                    quoted("velocity") + " " + shortNumber(v) +
                        " is too small to change a glider's coordinates beyond " + shortNumber(F) +
                        " from 0 (each step is below half the float spacing there), so gliders stay from " +
                        shortNumber(lo) + " to " + shortNumber(hi) + " from the origin, where none can join; raise velocity"};
    }
    return {};
}

}  // namespace dla
