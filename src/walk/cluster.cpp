#include "cluster.h"

namespace dla {

// Defined in this order so that drawrules is destroyed first, then structure.
LList<particle> structure;
LList<drawrule> drawrules;

}  // namespace dla
