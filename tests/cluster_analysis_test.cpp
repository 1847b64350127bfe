// The analysis's JSON members: null for what is not defined and for a number that is not
// finite, a table's slope included; members of a cluster too small for any fit, by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cluster_analysis.h"

namespace dla {
namespace {

TEST(ClusterAnalysis, ExactNumbersAndNulls) {
    EXPECT_EQ(exactNumber(0.1), "0.1");
    EXPECT_EQ(exactNumber(1e300), "1e+300");
    EXPECT_EQ(exactNumber(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(exactNumber(std::numeric_limits<double>::infinity()), "null");

    // A seed and one glider 2 along x: Rg 0 then 1, the shape a line's.
    const std::vector<particle> points = {particle(0, 0, 0), particle(2, 0, 0)};
    join_tally joins;
    joins.add(points[1], 1, &points[0]);
    EXPECT_EQ(analysisJsonMembers(analyseCluster(points, joins)),
              "  \"bond_length\": 2,\n"
              "  \"neighbours_at_join\": [0, 1],\n"
              "  \"mass_radius\": null,\n"
              "  \"rg_series\": {\"n\": [1, 2], \"rg\": [0, 1]},\n"
              "  \"rg_dimension\": null,\n"
              "  \"gyration_tensor\": {\"eigenvalues\": [1, 0, 0], \"asphericity\": 1, \"z_to_xy\": 0}\n");
    EXPECT_EQ(analysisJsonMembers(analyseCluster({}, join_tally{})),
              "  \"bond_length\": null,\n"
              "  \"neighbours_at_join\": [],\n"
              "  \"mass_radius\": null,\n"
              "  \"rg_series\": {\"n\": [], \"rg\": []},\n"
              "  \"rg_dimension\": null,\n"
              "  \"gyration_tensor\": {\"eigenvalues\": [0, 0, 0], \"asphericity\": 0, \"z_to_xy\": 0}\n");
}

// A hollow set's table holds a null slope where nothing is counted, and the members still read
// as JSON numbers elsewhere.
TEST(ClusterAnalysis, NullSlopeInTheTable) {
    cluster_analysis a;
    a.bond = 1;
    a.mass_radius.defined = true;
    a.mass_radius.dimension = 2, a.mass_radius.error = 0.5, a.mass_radius.bond = 1;
    a.mass_radius.r_lowest = 3, a.mass_radius.r_highest = 6;
    a.mass_radius.fit_first = 0, a.mass_radius.fit_last = 2;
    a.mass_radius.radii = {3, 4.5, 6};
    a.mass_radius.counts = {0, 4, 9};
    a.mass_radius.local_slopes = {std::numeric_limits<double>::quiet_NaN(), 2};
    const std::string j = analysisJsonMembers(a);
    EXPECT_NE(j.find("\"mass_radius\": {\"dimension\": 2, \"error\": 0.5, \"r_lowest\": 3, \"r_highest\": 6, "
                     "\"bonds_lowest\": 3, \"bonds_highest\": 6, \"radii\": 3, \"table\": {\"r\": [3, 4.5, 6], "
                     "\"n\": [0, 4, 9], \"local_slope\": [null, 2]}},\n"),
              std::string::npos)
        << j;
}

}  // namespace
}  // namespace dla
