// Integer stretches of free steps: while every coordinate keeps a group's reach inside its binade,
// positions are whole numbers of the binade's ulps and a step is three integer adds of tabulated
// increments (binade_increment.h says why that is the float step, bit for bit). Elsewhere (near
// a binade's edge, near zero, in a binade where a step would be a tie) steps are float steps.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "binade_increment.h"
#include "step_chains.h"
#include "step_tables.h"

namespace dla {

// The increments of every step entry in one binade of one sign: in ulps, of the sine (x and z)
// and of the cosine (y).
struct binade_steps {
    struct pair {
        int32_t sine, cosine;
    };
    binade range;
    bool usable;      // every entry fits the binade and none is a tie
    int64_t longest;  // the largest increment of any entry, in ulps
    int64_t room_low, room_span;  // where a group may start: |X| from room_low, room_span more
    std::vector<pair> steps;

    binade_steps(const step_tables& tables, binade b);
    // Whether a group of steps from X ulps (of the binade's sign) stays a whole ulp inside it.
    bool hasRoom(int64_t X) const {
        const int64_t a = X < 0 ? -X : X;
        return static_cast<uint64_t>(a - room_low) <= static_cast<uint64_t>(room_span) &&
               (X < 0) == std::signbit(range.reference);
    }
};

// A walk of plain free steps (no ball, no kill test) that takes them in integer stretches where it
// can. The binades' increments are tabulated as the walk reaches them and kept by the walk.
class stretch_walk {
public:
    static constexpr int group = 8;  // steps a stretch takes between looks at its room

    explicit stretch_walk(const step_tables& tables) : tables_(tables) {}

    // n steps from the position and state; leaves them after the steps, as float steps would.
    void walk(float& x, float& y, float& z, uint64_t& state, int64_t n);

    int64_t stretchSteps() const { return stretch_steps_; }  // steps taken as integer adds

private:
    // The increments of x's binade (perhaps unusable), or nullptr for zero and denormals.
    const binade_steps* stepsFor(float x);

    const step_tables& tables_;
    std::vector<std::unique_ptr<binade_steps>> binades_;  // by sign and exponent, made on first use
    int64_t stretch_steps_ = 0;
};

}  // namespace dla
