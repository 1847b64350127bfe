// The walk's parameters from the settings: the turns whose step modulus is below 1 or beyond an
// int are refused, at the edges the float reading of the value puts them.
#include "walk_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dla {
namespace {

struct turn_case {
    float turn;
    std::string refusal_starts;  // empty: the walk takes it
};

TEST(WalkSetup, RefusesTurnsWhoseStepModulusIsBelowOneOrBeyondAnInt) {
    const std::vector<turn_case> cases = {
        {0.00011f, ""},
        // 0.0001 reads as a float just below it: 10000 times it truncates to 0.
        {0.0001f, "\"turn\" 0.0001 is too small"},
        {0.00001f, "\"turn\" 1e-05 is too small"},
        {6.28f, ""},
        {214748.36f, ""},
        // 214748.37 reads as 214748.375, and 10000 times it is past 2^31 - 1.
        {214748.37f, "\"turn\" 214748.38 is too large"},
    };
    for (const turn_case& c : cases) {
        settings s;
        applyDefaults(s);
        s.max_turn = c.turn;
        const walk_setup w = setUpWalk(s);
        SCOPED_TRACE(c.turn);
        if (c.refusal_starts.empty())
            EXPECT_EQ(w.turn_refusal, "");
        else
            EXPECT_EQ(w.turn_refusal.substr(0, c.refusal_starts.size()), c.refusal_starts) << w.turn_refusal;
    }
}

}  // namespace
}  // namespace dla
