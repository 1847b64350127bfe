// The increment rule: inside one binade a walker step moves a float coordinate by a whole number
// of its ulps, and that number depends on the step's double alone.
//
// The argument, once. A step forms x + d in double from a float x and a double d, and rounds the
// sum to float. Let x lie in a binade, |x| in [2^e, 2^(e+1)), of one sign, so that x is a
// multiple of u = 2^(e-23). Suppose the exact sum s = x + d lies strictly inside the same binade.
//  - In double, s rounds on the grid g = 2^(e-52). x is a multiple of g, and x / g is even (it is
//    a multiple of 2^29), so rounding s to the grid, ties to even included, is x plus the rounding
//    of d to the grid: D = x + r with r = round_g(d), and r does not depend on x.
//  - D lies on the grid g inside the binade (or at its upper end), and rounding it to float is
//    rounding to the grid u: x is a multiple of u, so the result is x + round_u(r), except at an
//    exact tie (r an odd multiple of u / 2), where ties to even looks at the last bit of x.
// So float(x + d) = x + k u with one integer k for the whole binade and sign, found by taking the
// step from any point of it: from the reference x0 = +-1.5 2^e, k = (float(x0 + d) - x0) / u, where
// x0 + d stays inside the binade once |d| <= 2^e / 4. A tie is found at the reference too: the
// double sum there lies exactly halfway between two floats.
// When does s lie inside the binade? Whenever the result x + k u lies at least one ulp inside it:
// |k u - d| is at most u / 2 + g / 2 (one rounding to each grid), so s lies within that of x + k u.
// The conditions, then: |d| <= 2^e / 4, no tie, x in the binade, and x + k u of the same sign with
// |x + k u| in [2^e + u, 2^(e+1) - u]. Under them the integer step is the float step, bit for bit.
#pragma once

#include <cmath>
#include <cstdint>

#include "margins.h"

namespace dla {

// A binade of one sign: floats with |x| in [2^exponent, 2^(exponent + 1)) and the sign of reference.
struct binade {
    int exponent;
    double reference;  // +-1.5 2^exponent: where the increments are taken
    double ulp;        // 2^(exponent - 23), the spacing of the floats in the binade
    double low, high;  // |x| from low to high leaves a whole ulp on either side: 2^e + u, 2^(e+1) - u
};

// The binade of a finite, normal, nonzero float.
inline binade binadeOf(float x) {
    DLA_CHECK(std::isnormal(x), "a binade is that of a normal float");
    const int e = std::ilogb(x);
    const double ulp = std::ldexp(1.0, e - 23);
    const double edge = std::ldexp(1.0, e);
    return binade{e, std::copysign(1.5 * edge, static_cast<double>(x)), ulp, edge + ulp, 2 * edge - ulp};
}

// The increment of d in a binade: k ulps, or a tie, where the rounding depends on the position.
struct binade_increment {
    int64_t ulps;
    bool tie;
};

// Whether a step of d can be taken as an increment in the binade: d no longer than a quarter of
// the binade's lower edge (so that the reference's step stays inside it).
inline bool incrementFits(const binade& b, double d) {
    return std::fabs(d) * binade_reach_steps <= std::ldexp(1.0, b.exponent);
}

inline binade_increment incrementOf(const binade& b, double d) {
    DLA_CHECK(incrementFits(b, d), "an increment is taken where the reference's step stays in its binade");
    const double sum = b.reference + d;  // the double sum at the reference
    const double rounded = static_cast<float>(sum);
    // Both differences are exact: multiples of the double grid, far smaller than the binade.
    return binade_increment{static_cast<int64_t>((rounded - b.reference) / b.ulp),
                            std::fabs(sum - rounded) == 0.5 * b.ulp};
}

// Whether the float x, taken by an increment, lands where the rule holds: x in the binade, and
// its result a whole ulp inside it, of the same sign. The result is x + ulps * ulp, exact.
inline bool incrementHolds(const binade& b, float x, binade_increment inc) {
    const double ax = std::fabs(static_cast<double>(x));
    const double to = static_cast<double>(x) + static_cast<double>(inc.ulps) * b.ulp;
    return !inc.tie && std::signbit(x) == std::signbit(b.reference) && ax >= b.low - b.ulp &&
           ax < b.high + b.ulp && std::signbit(to) == std::signbit(b.reference) && std::fabs(to) >= b.low &&
           std::fabs(to) <= b.high;
}

}  // namespace dla
