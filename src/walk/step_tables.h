// Everything about a walker step that is a pure function of a draw's remainder, tabulated once
// per run: the same doubles the plain step computes with sin and cos. And the remainder itself,
// by multiplication.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "particle.h"
#include "margins.h"
#include "random.h"
#include "step.h"

namespace dla {

__extension__ typedef unsigned __int128 uint128_t_;

// r mod d for 32-bit r by two multiplications instead of a division (exact for every 32-bit r).
struct fast_modulus {
    uint64_t magic;
    uint32_t d;
    explicit fast_modulus(uint32_t divisor) : magic(magicFor(divisor)), d(divisor) {}
    uint32_t operator()(uint32_t r) const {
        const uint64_t low = magic * r;
        return static_cast<uint32_t>((static_cast<uint128_t_>(low) * d) >> 64);
    }

private:
    static uint64_t magicFor(uint32_t divisor) {
        DLA_CHECK(divisor >= 1, "the fast remainder needs a divisor of at least 1");
        return UINT64_C(0xFFFFFFFFFFFFFFFF) / divisor + 1;
    }
};

// A sine and a cosine side by side: of a release angle, or of a step angle times velocity
// (the very products the step adds).
struct step_entry {
    double sine, cosine;
};

struct step_tables {
    // Beyond this many step angles the table would cost more memory than it saves time.
    static constexpr int32_t step_table_limit = 1 << 18;

    int32_t grad, release_modulus, step_modulus;
    double step_width;
    fast_modulus release_mod, step_mod;
    std::vector<step_entry> releases;              // sin and cos of the release angle of each remainder
    std::vector<step_entry> steps;                 // empty when the step modulus is too large

    // A draw's remainder indexes the tables: each modulus must be at least 1.
    static int32_t checkedModulus(int32_t modulus) {
        DLA_CHECK(modulus >= 1, "a release or step modulus must be at least 1");
        return modulus;
    }

    step_tables(int32_t grad_, float max_turn, float velocity)
        : grad(grad_),
          release_modulus(releaseModulus(grad_)),
          step_modulus(static_cast<int32_t>(stepWidth(grad_, max_turn))),
          step_width(stepWidth(grad_, max_turn)),
          release_mod(static_cast<uint32_t>(checkedModulus(release_modulus))),
          step_mod(static_cast<uint32_t>(checkedModulus(step_modulus))) {
        // One entry holds both, so that x and y of a release point cost one cache line.
        releases.resize(static_cast<size_t>(release_modulus));
        for (int32_t r = 0; r < release_modulus; ++r) {
            const double a = releaseAngle(r, release_modulus, grad);
            releases[static_cast<size_t>(r)] = step_entry{std::sin(a), std::cos(a)};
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

// One step from the tables: the products velocity * sin and velocity * cos were made once.
// Coordinates are floats held in doubles: each step adds in double and rounds to float, as the
// plain step does, and the walk loop never moves them between register kinds.
struct table_stepper {
    const step_entry* steps;
    fast_modulus mod;
    [[gnu::always_inline]] const step_entry* entry(uint64_t& st) const {
        return &steps[mod(static_cast<uint32_t>(nextRand(st)))];
    }
    [[gnu::always_inline]] static void apply(const step_entry& ea, const step_entry& eb, double& x, double& y,
                                             double& z) {
        x = static_cast<float>(x + ea.sine);
        y = static_cast<float>(y + ea.cosine);
        z = static_cast<float>(z + eb.sine);
    }
    [[gnu::always_inline]] void operator()(uint64_t& st, double& x, double& y, double& z) const {
        const step_entry* ea = entry(st);
        const step_entry* eb = entry(st);
        apply(*ea, *eb, x, y, z);
    }
};

// One step with sin and cos taken afresh, for step moduli too large to tabulate.
struct computed_stepper {
    int32_t modulus;
    double width;
    int32_t grad;
    float velocity;
    void operator()(uint64_t& st, double& x, double& y, double& z) const {
        const float a = stepAngle(nextRand(st), modulus, width, grad);
        const float b = stepAngle(nextRand(st), modulus, width, grad);
        particle g(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
        stepGlider(g, a, b, velocity);
        x = g.x, y = g.y, z = g.z;
    }
};

}  // namespace dla
