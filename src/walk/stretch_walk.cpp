#include "stretch_walk.h"

#include <algorithm>
#include <cmath>

namespace dla {

binade_steps::binade_steps(const step_tables& tables, binade b) : range(b), usable(true), longest(0) {
    steps.resize(tables.steps.size());
    for (size_t r = 0; r < steps.size(); ++r) {
        const step_entry& e = tables.steps[r];
        if (!incrementFits(b, e.sine) || !incrementFits(b, e.cosine)) {
            usable = false;
            break;
        }
        const binade_increment s = incrementOf(b, e.sine), c = incrementOf(b, e.cosine);
        if (s.tie || c.tie) {
            usable = false;
            break;
        }
        steps[r] = pair{static_cast<int32_t>(s.ulps), static_cast<int32_t>(c.ulps)};
        longest = std::max({longest, std::abs(s.ulps), std::abs(c.ulps)});
    }
    // Every result of a group's steps a whole ulp inside the binade: |X| from 2^23 + 1 to 2^24 - 1
    // ulps, so the group's start lies its reach inside those.
    const int64_t reach = stretch_walk::group * longest;
    room_low = (INT64_C(1) << 23) + 1 + reach;
    room_span = (INT64_C(1) << 24) - 1 - reach - room_low;
    if (room_span < 0) usable = false;
    if (!usable) steps.clear();
}

const binade_steps* stretch_walk::stepsFor(float x) {
    if (!std::isnormal(x)) return nullptr;
    const int e = std::ilogb(x);
    // Binades near zero, narrower than a few steps, are made too, and found unusable.
    const size_t at = static_cast<size_t>(2 * (e + 126) + (std::signbit(x) ? 1 : 0));
    if (binades_.empty()) binades_.resize(2 * 254);
    if (!binades_[at]) binades_[at] = std::make_unique<binade_steps>(tables_, binadeOf(x));
    return binades_[at].get();
}

namespace {

// Whether x lies in the binade (a null one holds nothing).
bool inBinade(const binade_steps* s, double x) {
    return s != nullptr && std::signbit(x) == std::signbit(s->range.reference) &&
           std::fabs(x) >= s->range.low - s->range.ulp && std::fabs(x) < s->range.high + s->range.ulp;
}

// Whether a group of steps from x stays a whole ulp inside its binade at every step.
bool hasRoom(const binade_steps* s, double x) {
    return inBinade(s, x) && s->usable && s->hasRoom(static_cast<int64_t>(x * (1 / s->range.ulp)));
}

// Whether x lies where the increment rule holds for the result of a step: of the binade's sign
// and a whole ulp inside it.
[[maybe_unused]] bool inside(const binade_steps* s, double x) {
    return std::signbit(x) == std::signbit(s->range.reference) && std::fabs(x) >= s->range.low &&
           std::fabs(x) <= s->range.high;
}

}  // namespace


void stretch_walk::walk(float& fx, float& fy, float& fz, uint64_t& state, int64_t n) {
    DLA_CHECK(!tables_.steps.empty(), "a stretch walk takes its steps from the step table");
    const step_entry* const entries = tables_.steps.data();
    step_chains draws(tables_, state);
    double x = fx, y = fy, z = fz;
    const binade_steps *sx = nullptr, *sy = nullptr, *sz = nullptr;
    int64_t stretch_steps = 0;
    while (n > 0) {
        if (n >= group) {
            // A coordinate's binade is looked up again only when it has left the last one.
            if (!inBinade(sx, x)) sx = stepsFor(static_cast<float>(x));
            if (!inBinade(sy, y)) sy = stepsFor(static_cast<float>(y));
            if (!inBinade(sz, z)) sz = stepsFor(static_cast<float>(z));
            if (hasRoom(sx, x) && hasRoom(sy, y) && hasRoom(sz, z)) {
                const double ux = sx->range.ulp, uy = sy->range.ulp, uz = sz->range.ulp;
                // Exact: a float in the binade is a whole number of its ulps, and u a power of two.
                int64_t X = static_cast<int64_t>(x * (1 / ux)), Y = static_cast<int64_t>(y * (1 / uy)),
                        Z = static_cast<int64_t>(z * (1 / uz));
                const binade_steps::pair *px = sx->steps.data(), *py = sy->steps.data(), *pz = sz->steps.data();
                // Positions stay whole numbers of ulps for as many groups as keep their room; the
                // look at the room reads them as they are, off the chain of adds.
                do {
#pragma GCC unroll 1
                    for (int i = 0; i < group; ++i) {
                        uint32_t ra, rb;
                        draws.pop(ra, rb, px, pz);
                        X += px[ra].sine;
                        Y += py[ra].cosine;
                        Z += pz[rb].sine;
                        DLA_CHECK(inside(sx, static_cast<double>(X) * ux) && inside(sy, static_cast<double>(Y) * uy) &&
                                      inside(sz, static_cast<double>(Z) * uz),
                                  "a stretch's every step lands a whole ulp inside its binade");
                    }
                    stretch_steps += group;
                    n -= group;
                } while (n >= group && sx->hasRoom(X) && sy->hasRoom(Y) && sz->hasRoom(Z));
                x = static_cast<double>(X) * ux, y = static_cast<double>(Y) * uy, z = static_cast<double>(Z) * uz;
                continue;
            }
        }
        // Float steps, a group of them before the next look (or those left).
        const int64_t floats = n < group ? n : group;
#pragma GCC unroll 1
        for (int64_t i = 0; i < floats; ++i) {
            uint32_t ra, rb;
            draws.pop(ra, rb, entries, entries);
            table_stepper::apply(entries[ra], entries[rb], x, y, z);
        }
        n -= floats;
    }
    fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
    state = draws.state();
    stretch_steps_ += stretch_steps;
}

}  // namespace dla
