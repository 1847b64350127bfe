// Everything about a walker step that is a pure function of a draw's remainder, tabulated once
// per run: the same doubles the plain step computes with sin and cos.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "walker.h"

namespace dla {

__extension__ typedef unsigned __int128 uint128_t_;

// r mod d for 32-bit r by two multiplications instead of a division (exact for every 32-bit r).
struct fast_modulus {
    uint64_t magic;
    uint32_t d;
    explicit fast_modulus(uint32_t divisor) : magic(UINT64_C(0xFFFFFFFFFFFFFFFF) / divisor + 1), d(divisor) {}
    uint32_t operator()(uint32_t r) const {
        const uint64_t low = magic * r;
        return static_cast<uint32_t>((static_cast<uint128_t_>(low) * d) >> 64);
    }
};

// velocity * sin and velocity * cos of one step angle: the very products the step adds.
struct step_entry {
    double sine, cosine;
};

struct walk_tables {
    // Beyond this many step angles the table would cost more memory than it saves time.
    static constexpr int32_t step_table_limit = 1 << 18;

    int32_t grad, release_modulus, step_modulus;
    double step_width;
    fast_modulus release_mod, step_mod;
    std::vector<double> release_sin, release_cos;  // of the release angle of each remainder
    std::vector<step_entry> steps;                 // empty when the step modulus is too large

    walk_tables(int32_t grad_, float max_turn, float velocity)
        : grad(grad_),
          release_modulus(releaseModulus(grad_)),
          step_modulus(static_cast<int32_t>(stepWidth(grad_, max_turn))),
          step_width(stepWidth(grad_, max_turn)),
          release_mod(static_cast<uint32_t>(release_modulus)),
          step_mod(static_cast<uint32_t>(step_modulus)) {
        release_sin.resize(static_cast<size_t>(release_modulus));
        release_cos.resize(release_sin.size());
        for (int32_t r = 0; r < release_modulus; ++r) {
            const double a = releaseAngle(r, release_modulus, grad);
            release_sin[static_cast<size_t>(r)] = std::sin(a);
            release_cos[static_cast<size_t>(r)] = std::cos(a);
        }
        if (step_modulus > step_table_limit) return;
        const double v = velocity;
        steps.resize(static_cast<size_t>(step_modulus));
        for (size_t r = 0; r < steps.size(); ++r) {
            const double a = stepAngle(static_cast<int32_t>(r), step_modulus, step_width, grad);
            steps[r] = step_entry{v * std::sin(a), v * std::cos(a)};
        }
    }
};

}  // namespace dla
