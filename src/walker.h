// The walker: releases, steps, kills and joins gliders until the cluster has grown.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "geometry.h"
#include "llist.h"
#include "particle.h"
#include "povout.h"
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

// The plain construction loop: every query scans the whole cluster. It adds s.num_particles
// gliders to cluster, writes the running count to console after each join and applies rules
// for each joined glider through scene. The random source must be seeded.
void construct(const settings& s, LList<particle>& cluster, LList<drawrule>& rules, povout& scene,
               std::FILE* console);

}  // namespace dla
