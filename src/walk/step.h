// The exact step arithmetic that both construction loops and the fast path's tables share: the
// release and step angles, the release point, one step, the distances that follow the radius,
// and the kill test. Every cluster depends on each rounding here.
#pragma once

#include <cmath>
#include <cstdint>

#include "geometry.h"
#include "particle.h"
#include "walk_params.h"

namespace dla {

// Release angles come from (draw mod releaseModulus) / grad: 62800 for grad 10000.
inline int32_t releaseModulus(int32_t grad) { return static_cast<int32_t>(grad * 6.28); }
// P = grad * max_turn, exact in double; the step modulus M is P truncated.
inline double stepWidth(int32_t grad, float max_turn) {
    return static_cast<double>(grad) * static_cast<double>(max_turn);
}

inline float releaseAngle(int32_t draw, int32_t release_modulus, int32_t grad) {
    return static_cast<float>(static_cast<double>(draw % release_modulus) / grad);
}
// The half-width is half of the untruncated P, not M / 2.
inline float stepAngle(int32_t draw, int32_t step_modulus, double step_width, int32_t grad) {
    return static_cast<float>((static_cast<double>(draw % step_modulus) - step_width / 2) / grad);
}

// A release point at R sqrt(1 + sin^2 b): x and y on the circle of radius R, z from b.
inline particle releasePoint(float a, float b, double R) {
    return particle(static_cast<float>(std::sin(static_cast<double>(a)) * R),
                    static_cast<float>(std::cos(static_cast<double>(a)) * R),
                    static_cast<float>(std::sin(static_cast<double>(b)) * R));
}
inline void stepGlider(particle& g, float a, float b, float velocity) {
    const double v = velocity;
    g.x = static_cast<float>(g.x + v * std::sin(static_cast<double>(a)));
    g.y = static_cast<float>(g.y + v * std::cos(static_cast<double>(a)));
    g.z = static_cast<float>(g.z + v * std::sin(static_cast<double>(b)));
}

inline double releaseDistance(int32_t max_rad, const walk_params& p) {
    return static_cast<double>(max_rad) + p.release_offset;
}
inline double killDistance(int32_t max_rad, const walk_params& p) {
    return (static_cast<double>(max_rad) + p.release_offset) + p.kill_offset;
}

// A glider is killed strictly beyond the kill distance (one exactly at it walks on), or when its
// last query found it crowded.
inline bool isKilled(particle glider, double kill_distance, bool crowded) {
    return static_cast<double>(disto(glider)) > kill_distance || crowded;
}

// The radius that follows a join at distance reach from the origin: the integer part of the
// farthest distance, and never beyond what an int32_t holds (the run refuses settings that could
// take it there, so the limit only keeps the conversion defined).
inline int32_t raisedRadius(int32_t max_rad, float reach) {
    if (!(static_cast<double>(reach) > static_cast<double>(max_rad))) return max_rad;
    if (!(static_cast<double>(reach) < 2147483648.0)) return INT32_MAX;
    return static_cast<int32_t>(reach);
}

}  // namespace dla
