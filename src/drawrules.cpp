/*
 * Hands each glider back unchanged and draws nothing, whatever rules or particles are passed.
 */
#include "drawrules.h"

namespace dla {

particle getParticle(int, LList<particle>&, particle glider) { return glider; }
void draw(povout&, drawrule, LList<particle>&, particle) {}
void applyRules(povout&, LList<drawrule>&, LList<particle>&, particle) {}

}  // namespace dla
