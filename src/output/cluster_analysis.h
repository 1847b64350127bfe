// The figures a physicist publishes of a cluster, from its points oldest first and its joins:
// the mass-radius dimension with its error, range and table (mass_radius.h), the radius of
// gyration as it grew and the dimension from it, the gyration tensor (gyration.h), and the
// joins' bond length and neighbours (join_tally.h). One implementation for --stats and Python.
#pragma once

#include <string>
#include <vector>

#include "gyration.h"
#include "join_tally.h"
#include "mass_radius.h"
#include "particle.h"

namespace dla {

struct cluster_analysis {
    double bond = 0;  // the mean bond length; 0 with no joins
    std::vector<int64_t> neighbours;
    mass_radius_fit mass_radius;  // about the first point, the first seed
    rg_series growth;
    rg_fit rg_dimension;
    gyration_shape shape;
};
cluster_analysis analyseCluster(const std::vector<particle>& points, const join_tally& joins);

// The analysis as JSON object members, each line "  \"key\": value," (the last without the
// comma): numbers in the shortest form that reads back exactly, a figure that is not defined null.
std::string analysisJsonMembers(const cluster_analysis& a);

// The shortest form that reads back as the same double; null for one that is not finite.
std::string exactNumber(double v);

}  // namespace dla
