// How far the fast path widens or shrinks a bound so that rounding never lets it decide
// otherwise than the plain path, in one place; and the check of the invariants it relies on.
#pragma once

#include <stdexcept>

namespace dla {

// A margin for rounding: a part of the value, and a fixed amount for values near zero.
struct rounding_margin {
    double relative, absolute;
};

// A bound larger than x by the margin, x (1 + relative) + absolute, or smaller by it.
constexpr double widened(double x, rounding_margin m) { return x * (1.0 + m.relative) + m.absolute; }
constexpr double shrunk(double x, rounding_margin m) { return x * (1.0 - m.relative) - m.absolute; }
constexpr double widened(double x, double relative) { return x * (1.0 + relative); }
constexpr double shrunk(double x, double relative) { return x * (1.0 - relative); }

// A float coordinate or a float distance against the true value: one float rounding (below
// 6e-8 of the value) and the double arithmetic about it, with room to spare.
inline constexpr rounding_margin float_rounding{1e-6, 1e-6};
// The farthest a particle can be and still pass the float test d <= 1 + t: the float distance
// carries one float rounding and a few double ones, far below this margin.
inline constexpr rounding_margin hit_rounding{1e-5, 1e-5};
// The farthest true distance at which a particle can still pass the float hit test d <= 1 + t:
// no particle farther than this from a glider can be a hit, whatever the rounding. The index's
// cells, the committer's look at where a segment went and the check that a cluster can grow all
// use this one reach.
constexpr double hitReach(float t) { return widened(1.0 + static_cast<double>(t), hit_rounding); }
// A sum of squares of doubles, or a product of a few: a few double roundings.
inline constexpr double sum_rounding = 1e-9;
// The double square root of such a sum, and a difference of two distances near it.
inline constexpr double root_rounding = 1e-12;

// A binade takes steps as whole numbers of its ulps only where its lower edge is at least this
// many longest steps from zero: the step from its reference point 1.5 2^e then stays inside it.
inline constexpr double binade_reach_steps = 4.0;

// A broken invariant found during a run, in any build: the run ends with a one-line message and
// an exit status of its own, the scene holding the complete lines written before.
struct internal_error : std::logic_error {
    using std::logic_error::logic_error;
};

[[noreturn]] void checkFailed(const char* condition, const char* why, const char* file, int line);

}  // namespace dla

// DLA_CHECK(cond, "why"): with DLA_CHECKS defined (the sanitizer and debug builds), a run whose
// cond is false stops at once with a message that says why; otherwise it costs nothing and cond
// is not evaluated.
#ifdef DLA_CHECKS
#define DLA_CHECK(cond, why) ((cond) ? static_cast<void>(0) : ::dla::checkFailed(#cond, why, __FILE__, __LINE__))
#else
#define DLA_CHECK(cond, why) static_cast<void>(sizeof(static_cast<bool>(cond)))
#endif
