// The mass-radius dimension as one would publish it: N(r), the number of particles within r of
// the centre, on radii spaced evenly in log r; the local slopes d log N / d log r between them;
// and the least-squares slope over a range chosen from the data, with its standard error.
//
// The range runs from mass_fit_lowest_bonds mean bond lengths out (nearer in, the packing of
// touching particles makes the local slope swing about 3) to mass_fit_highest_share of the
// farthest particle's distance (farther out, the branches still growing leave N(r) short). The
// error is the scatter of the local slopes inside the range over the root of their number: the
// shells between successive radii hold different particles, so their slopes are nearly
// independent draws, and their spread shows a bend in the curve as well as noise.
#pragma once

#include <cstdint>
#include <vector>

#include "particle.h"

namespace dla {

inline constexpr double mass_fit_lowest_bonds = 3.0;
inline constexpr double mass_fit_highest_share = 0.5;
// Radii a factor of two apart are divided into this many steps, in the table and the fit.
inline constexpr int mass_radii_per_octave = 4;
// The table starts this many steps below the fit's lowest radius: near one bond length.
inline constexpr int mass_table_steps_inside = 6;
// The fit needs at least this many radii (an octave): fewer give no slope worth the name.
inline constexpr int mass_fit_fewest_radii = mass_radii_per_octave + 1;

struct mass_radius_fit {
    bool defined = false;
    double dimension = 0, error = 0;
    double r_lowest = 0, r_highest = 0;  // the fit's range, in scene units
    double bond = 0;                     // the length unit the range was chosen in
    int fit_first = 0, fit_last = 0;     // the table's rows the fit ran over, both included
    std::vector<double> radii;           // the table: r, rising
    std::vector<int64_t> counts;         // N(r): particles at distance r or less
    std::vector<double> local_slopes;    // between radii[i] and radii[i + 1]
};

// About centre, with bond the mean bond length (above 0). Not defined when there is no bond
// length or the range spans less than an octave.
mass_radius_fit massRadiusFit(const std::vector<particle>& points, const double centre[3], double bond);

// The same on a range of radii given: lowest and highest in scene units, steps radii from one to
// the other (at least 3). The table is the fit's range alone.
mass_radius_fit massRadiusFitOver(const std::vector<particle>& points, const double centre[3], double lowest,
                                  double highest, int steps);

// A least-squares line y = a + b x: its slope b.
double leastSquaresSlope(const std::vector<double>& x, const std::vector<double>& y);

// The mean of values and its standard error (their sample standard deviation over the root of
// their number); the error is 0 for fewer than two.
struct mean_error {
    double mean = 0, error = 0;
};
mean_error meanAndError(const std::vector<double>& values);

}  // namespace dla
