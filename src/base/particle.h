// The two plain records that every part of the program passes by value.
#pragma once

#include <cstdint>

namespace dla {

// A point in scene space. Two particles touch at distance 1.
struct particle {
    float x, y, z;
    particle() {}  // fields left unset on purpose: they are filled at once
    particle(float a, float b, float c) : x(a), y(b), z(c) {}
};

// Capacity of every text buffer: 254 bytes of text and a terminating NUL.
inline constexpr int text_capacity = 255;
inline constexpr int max_text_length = text_capacity - 1;

// One draw rule of the variable file.
struct drawrule {
    int32_t when;           // fires for a glider touching exactly this many particles
    char type;              // 's' sphere, 'c' cylinder, 't' triangle; anything else draws nothing
    float radius;           // sphere and cylinder radius
    int32_t order[3];       // point numbers: 0 the glider, n the n-th touched particle
    char style[text_capacity];  // POV-Ray modifiers written after the geometry
};

// How many point numbers a rule of this type reads: only the lower-case letters draw.
inline int pointCount(char type) { return type == 's' ? 1 : type == 'c' ? 2 : type == 't' ? 3 : 0; }

}  // namespace dla
