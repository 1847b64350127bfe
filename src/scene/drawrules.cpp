#include "drawrules.h"

namespace dla {

particle getParticle(int number, LList<particle>& pop, particle glider) {
    if (number == 0) return glider;
    LListIter<particle> scan(pop);
    // Once at the end no further step is taken, so the walk can stop there.
    for (int i = 1; i < number && !scan.atEnd(); ++i) scan.step();
    // A number above the list's size names no particle; draw never asks for one, and
    // nothing is read beyond the list.
    if (scan.atEnd()) return glider;
    return scan.item();
}

void draw(povout& file, drawrule rule, LList<particle>& pop, particle glider) {
    // A point number above the list's size names nothing: the primitive is left out.
    // The run refuses such rules before it starts, so this only guards the list.
    const int points = pointCount(rule.type);
    for (int i = 0; i < points; ++i) {
        if (rule.order[i] > pop.size) return;
    }
    switch (rule.type) {
        case 's': {
            const particle a = getParticle(rule.order[0], pop, glider);
            file.sphere(a, rule.radius, rule.style);
            break;
        }
        case 'c': {
            const particle a = getParticle(rule.order[0], pop, glider);
            const particle b = getParticle(rule.order[1], pop, glider);
            file.cylinder(a, b, rule.radius, rule.style);
            break;
        }
        case 't': {
            const particle a = getParticle(rule.order[0], pop, glider);
            const particle b = getParticle(rule.order[1], pop, glider);
            const particle c = getParticle(rule.order[2], pop, glider);
            file.triangle(a, b, c, rule.style);
            break;
        }
        default:
            break;  // any other letter, "S" included, draws nothing
    }
}

void applyRules(povout& scene, LList<drawrule>& rules, LList<particle>& adjacent, particle glider) {
    // From the head: the last rule of the variable file is tried first.
    for (LListIter<drawrule> arule(rules); !arule.atEnd(); arule.step()) {
        const drawrule& rule = arule.current->item;  // no copy for the rules that do not fire
        if (adjacent.size == rule.when) draw(scene, rule, adjacent, glider);
    }
}

}  // namespace dla
