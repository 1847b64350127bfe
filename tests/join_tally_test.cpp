// The joins' tally by hand: bond lengths to the first neighbour, the histogram of neighbours,
// and the same tally from a points file's rows as from the joins themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "join_tally.h"

namespace dla {
namespace {

TEST(JoinTally, ByHandAndFromRows) {
    const particle seed(0, 0, 0), a(1, 0, 0), b(1, 1.25f, 0), c(0, 0, -0.75f);
    join_tally t;
    EXPECT_EQ(t.meanBond(), 0);
    EXPECT_TRUE(t.neighbours().empty());
    t.add(a, 1, &seed);  // 1
    t.add(b, 2, &a);     // 1.25
    t.add(c, 1, &seed);  // 0.75
    t.add(c, 4, nullptr);  // no first neighbour known: counted, no bond
    EXPECT_EQ(t.joins(), 4);
    EXPECT_DOUBLE_EQ(t.meanBond(), 1.0);
    EXPECT_EQ(t.neighbours(), (std::vector<int64_t>{0, 2, 1, 0, 1}));

    // The same from rows; the seed row is skipped, and a first neighbour out of range is none.
    const std::vector<point_row> rows = {{0, true, seed, 0, -1},
                                         {1, false, a, 1, 0},
                                         {2, false, b, 2, 1},
                                         {3, false, c, 1, 0},
                                         {4, false, c, 4, 99}};
    const join_tally r = tallyOfRows(rows);
    EXPECT_EQ(r.joins(), 4);
    EXPECT_EQ(r.meanBond(), t.meanBond());
    EXPECT_EQ(r.neighbours(), t.neighbours());
}

}  // namespace
}  // namespace dla
