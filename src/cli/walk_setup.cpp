/*
 * Copies the run settings into the record the walk loops read, then checks the width of the
 * step-angle draw and words a refusal if no draw is possible.
 */
#include "walk_setup.h"

#include "messages.h"
#include "step.h"

namespace dla {

walk_setup setUpWalk(const settings& s) {
    walk_setup w;
    walk_params& p = w.params;
    p.num_particles = s.num_particles;
    p.release_offset = s.release_radius;
    p.kill_offset = s.kill_offset;
    p.min_adja = s.min_adja;
    p.max_adja = s.max_adja;
    p.threshold = s.threshold;
    p.velocity = s.velocity;
    p.max_turn = s.max_turn;
    p.grad = s.grad;
    // The step angles are drawn modulo grad * max_turn truncated, which must be at least 1 and
    // fit an int.
    const double width = stepWidth(p.grad, p.max_turn);
    // A width of 0.9 would truncate to 0, leaving no valid modulus; 2147483648 is one past the
    // largest 32-bit int. NaN fails both this test and the next, so it is reported as too large.
    if (width >= 1.0 && width < 2147483648.0) return w;
    const std::string range = "a turn must be greater than 0.0001 and at most 214748.36 radians";
    const std::string value = quoted("turn") + " " + floatNumber(p.max_turn);
    if (width < 1.0)
        w.turn_refusal = value + " is too small: " + range +
                         ", and 0.0001 itself reads as a float just below 0.0001; write 0.00011 or more";
    else
        w.turn_refusal = value + " is too large: " + range;
    // The params are filled in even here, so callers must test turn_refusal before walking.
    return w;
}

}  // namespace dla
