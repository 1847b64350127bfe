// The two lists with static lifetime that the whole run shares.
#pragma once

#include "llist.h"
#include "particle.h"

namespace dla {

extern LList<particle> structure;   // the cluster, newest particle first
extern LList<drawrule> drawrules;   // the draw rules, last rule of the file first

}  // namespace dla
