// The draw rules: what each joined glider adds to the scene.
#pragma once

#include "llist.h"
#include "particle.h"
#include "povout.h"
#include "run_observer.h"

namespace dla {

// 0 is the glider, n the n-th particle of pop (oldest first), a negative number the first.
particle getParticle(int number, LList<particle>& pop, particle glider);
// Writes the one primitive that rule describes; an unknown type letter writes nothing.
void draw(povout& file, drawrule rule, LList<particle>& pop, particle glider);
// Runs every rule of rules whose when equals adjacent's size, in the list's order.
void applyRules(povout& scene, LList<drawrule>& rules, LList<particle>& adjacent, particle glider);

// Draws what rules draw for each glider that joins, through scene.
class rule_drawing : public run_observer {
public:
    rule_drawing(povout& scene, LList<drawrule>& rules) : scene_(scene), rules_(rules) {}
    void joined(int32_t, particle glider, LList<particle>& adjacent, const walk_counters&) override {
        applyRules(scene_, rules_, adjacent, glider);
    }

private:
    povout& scene_;
    LList<drawrule>& rules_;
};

}  // namespace dla
