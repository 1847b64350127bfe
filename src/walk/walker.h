// The walker: releases, steps, kills and joins gliders until the cluster has grown.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "geometry.h"
#include "llist.h"
#include "particle.h"
#include "povout.h"
#include "run_observer.h"
#include "varfile.h"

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

inline double releaseDistance(int32_t max_rad, const settings& s) {
    return static_cast<double>(max_rad) + s.release_radius;
}
inline double killDistance(int32_t max_rad, const settings& s) {
    return (static_cast<double>(max_rad) + s.release_radius) + s.kill_offset;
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

// Thrown when a count line cannot be written to the console (a full disk behind a redirection,
// say); what() is the reason as strerror gives it.
struct console_write_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the running count, one line, flushed; nothing when console is null (a quiet run).
void writeCountLine(std::FILE* console, int32_t count);

// The plain construction loop: every query scans the whole cluster. It adds s.num_particles
// gliders to cluster, writes the running count to console after each join and applies rules
// for each joined glider through scene, and tells observer, when there is one, of each join and
// of long walks. The random source must be seeded.
void construct(const settings& s, LList<particle>& cluster, LList<drawrule>& rules, povout& scene,
               std::FILE* console, run_observer* observer = nullptr);

}  // namespace dla
