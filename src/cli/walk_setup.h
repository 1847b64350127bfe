// The walk's parameters made from the run settings, once a run, with the refusal of settings no
// walk can take: the command line's driver and the Python grow hand the loops the same record.
#pragma once

#include <string>

#include "varfile.h"
#include "walk_params.h"

namespace dla {

struct walk_setup {
    walk_params params;
    // Why no walk can take the settings, in words without the place; empty when one can. Only
    // "turn" is refused here, so the message belongs at the line or the option that set it.
    std::string turn_refusal;
};

// The parameters of s, whose defaults have been applied.
walk_setup setUpWalk(const settings& s);

}  // namespace dla
