// The cluster's figures: a fixture by hand, the dimension estimate on point sets of known
// dimension, and --stats through whole runs of the program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cluster_stats.h"
#include "test_support.h"

namespace dla {
namespace {

using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::splitLines;
using dla_test::writeAll;

// The origin and a point 2 along each axis: the centre of mass is (0.5, 0.5, 0.5), the squared
// distances from it 0.75 and three times 1.5^2 + 0.5^2 + 0.5^2 = 2.75, so the radius of gyration
// is sqrt((0.75 + 8.25) / 4) = 1.5.
const std::vector<particle> corner = {particle(0, 0, 0), particle(2, 0, 0), particle(0, 2, 0), particle(0, 0, 2)};

TEST(ClusterStats, FixtureByHand) {
    const point3 c = centreOfMass(corner);
    EXPECT_EQ(c, (point3{0.5, 0.5, 0.5}));
    EXPECT_DOUBLE_EQ(radiusOfGyration(corner), 1.5);
    EXPECT_EQ(radiusOfGyration({}), 0);
    EXPECT_FALSE(massRadiusDimension(corner, c).defined) << "far too small to have a dimension";

    walk_counters walk;
    walk.steps = 1000, walk.releases = 20, walk.kills = 17, walk.crowded_kills = 2;
    // Each glider touched the seed alone, 2 away.
    join_tally joins;
    for (size_t i = 1; i < corner.size(); ++i) joins.add(corner[i], 1, &corner[0]);
    cluster_figures f = clusterFigures(corner, 1, walk, 0.25, joins);
    f.threads = 2;
    EXPECT_EQ(statsText(f),
              "dla: stats: particles 4 (1 seed, 3 gliders)\n"
              "dla: stats: radius of gyration 1.5 about the centre of mass (0.5, 0.5, 0.5)\n"
              "dla: stats: extent x 2 (0 to 2), y 2 (0 to 2), z 2 (0 to 2) between particle centres\n"
              "dla: stats: fractal dimension not estimated: the cluster is too small (from 3 bond lengths out to half its farthest particle's distance from the first seed is less than a factor of 2)\n"
              "dla: stats: fractal dimension from the radius of gyration against the count not estimated: the cluster gives 0 counts from 64 particles on, where the fit takes 4\n"
              "dla: stats: shape: gyration tensor eigenvalues 1, 1, 0.25, asphericity 0.1111, <z^2>/<x^2+y^2> 0.5 (1/2 when not flattened)\n"
              "dla: stats: joins: mean bond length 2, touching 1: 3\n"
              "dla: stats: walk 1000 steps, 20 releases, 17 kills (2 of them crowded), 6.667 releases and 5.667 kills per glider\n"
              "dla: stats: time 0.25 s, 83.33 ms per glider, on 2 threads\n");
    EXPECT_EQ(statsJson(f),
              "{\n"
              "  \"outcome\": \"complete\",\n"
              "  \"gliders_wanted\": 0,\n"
              "  \"particles\": 4,\n"
              "  \"seeds\": 1,\n"
              "  \"gliders\": 3,\n"
              "  \"centre_of_mass\": [0.5, 0.5, 0.5],\n"
              "  \"radius_of_gyration\": 1.5,\n"
              "  \"extent\": {\"lowest\": [0, 0, 0], \"highest\": [2, 2, 2], \"size\": [2, 2, 2]},\n"
              "  \"fractal_dimension\": null,\n"
              "  \"walk\": {\"steps\": 1000, \"releases\": 20, \"kills\": 17, \"crowded_kills\": 2, "
              "\"releases_per_glider\": 6.666666666666667, \"kills_per_glider\": 5.666666666666667},\n"
              "  \"bond_length\": 2,\n"
              "  \"neighbours_at_join\": [0, 3],\n"
              "  \"mass_radius\": null,\n"
              "  \"rg_series\": {\"n\": [1, 2, 4], \"rg\": [0, 1, 1.5]},\n"
              "  \"rg_dimension\": null,\n"
              // I - J / 4 (J all ones): 1, 1 and 1/4 along (1, 1, 1), asphericity 1/9, to Jacobi's rounding.
              "  \"gyration_tensor\": {\"eigenvalues\": [1, 0.9999999999999998, 0.24999999999999994], "
              "\"asphericity\": 0.11111111111111116, \"z_to_xy\": 0.5},\n"
              "  \"model\": \"exact\",\n"
              "  \"threads\": 2,\n"
              "  \"seconds\": 0.25,\n"
              "  \"seconds_per_glider\": 0.08333333333333333\n"
              "}\n");
}

// Unit-spaced points, as a cluster of touching particles is: a line, a filled disk and a filled
// ball about their middles give 1, 2 and 3 within 0.05 (the lattice's counts near r = 2 are
// what keep them off).
TEST(ClusterStats, DimensionOfSetsOfKnownDimension) {
    std::vector<particle> line, disk, ball;
    for (int i = -1000; i <= 1000; ++i) line.emplace_back(static_cast<float>(i), 0.0f, 3.0f);
    for (int x = -60; x <= 60; ++x)
        for (int y = -60; y <= 60; ++y)
            if (x * x + y * y <= 3600) disk.emplace_back(static_cast<float>(x), 0.0f, static_cast<float>(y));
    for (int x = -25; x <= 25; ++x)
        for (int y = -25; y <= 25; ++y)
            for (int z = -25; z <= 25; ++z)
                if (x * x + y * y + z * z <= 625)
                    ball.emplace_back(static_cast<float>(x + 100), static_cast<float>(y), static_cast<float>(z));
    const struct {
        const char* name;
        const std::vector<particle>& points;
        double dimension;
    } sets[] = {{"line", line, 1}, {"disk", disk, 2}, {"ball", ball, 3}};
    for (const auto& s : sets) {
        const point3 middle = centreOfMass(s.points);
        const mass_radius m = massRadiusDimension(s.points, middle);
        ASSERT_TRUE(m.defined) << s.name;
        EXPECT_NEAR(m.dimension, s.dimension, 0.05) << s.name;
        EXPECT_EQ(m.r_lowest, mass_radius_lowest);
        EXPECT_DOUBLE_EQ(m.r_highest, radiusOfGyration(s.points)) << s.name;
    }
}

std::vector<std::string> withoutTimes(const std::string& text) {
    std::vector<std::string> kept;
    for (const std::string& line : splitLines(text))
        if (line.find("seconds") == std::string::npos && line.find("stats: time") == std::string::npos &&
            line.find("\"threads\"") == std::string::npos)
            kept.push_back(line);
    return kept;
}

// The figures on standard error after the count lines, the same in JSON; the scene and console
// untouched; every figure but the times the same on every run and from both programs.
TEST(ClusterStats, WholeRunsReportTheSameFigures) {
    scratch_dir dir;
    writeAll(dir / "run.dla", "randomize 5 do 600 seed 0 0 0 rule 1 s 0.5 0 x outfile run.pov");
    auto r = runProgram(DLA_BINARY, {"run.dla"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string scene = readAll(dir / "run.pov"), console = r.out;

    r = runProgram(DLA_BINARY, {"--stats", "--points", "p.csv", "--stats=a.json", "run.dla"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, console);
    EXPECT_EQ(readAll(dir / "run.pov"), scene);
    // The defaults release beyond the kill distance from early on: one warning, then the block.
    std::vector<std::string> block = splitLines(r.err);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block[0].rfind("dla: warning: from glider 18 on, release points lie beyond the kill distance", 0), 0u)
        << block[0];
    block.erase(block.begin());
    ASSERT_EQ(block.size(), 9u) << r.err;
    for (const std::string& line : block) EXPECT_EQ(line.rfind("dla: stats: ", 0), 0u) << line;
    EXPECT_EQ(block[0], "dla: stats: particles 601 (1 seed, 600 gliders)");
    EXPECT_EQ(block[3], "dla: stats: fractal dimension 1.935 +- 0.13 (mass-radius slope for r from 3.01 to 10.12, "
                        "3 to 10.09 bond lengths, about the first seed)");
    EXPECT_EQ(block[4], "dla: stats: fractal dimension 2.014 +- 0.13 from the radius of gyration against the count, "
                        "64 to 601 particles");
    EXPECT_EQ(block[6], "dla: stats: joins: mean bond length 1.003, touching 1: 600");

    const auto plain = runProgram(DLA_PLAIN_BINARY, {"--stats=b.json", "run.dla"}, dir.path);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(withoutTimes(plain.err), withoutTimes(r.err));
    const std::string json = readAll(dir / "a.json");
    EXPECT_EQ(withoutTimes(readAll(dir / "b.json")), withoutTimes(json));
    EXPECT_NE(json.find("\"particles\": 601,"), std::string::npos) << json;

    if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
    const auto read = runProgram("/usr/bin/env",
                                 {"python3", "-c",
                                  "import json; f = json.load(open('a.json')); "
                                  "print(f['particles'], f['walk']['steps'] > 0, 1.5 < f['fractal_dimension']['mass_radius'] < 2.5); "
                                  "m = f['mass_radius']; g = f['rg_dimension']; "
                                  "print('%.4g +- %.2g (mass-radius slope for r from %.4g to %.4g, %.4g to %.4g bond lengths' % "
                                  "(m['dimension'], m['error'], m['r_lowest'], m['r_highest'], m['bonds_lowest'], m['bonds_highest'])); "
                                  "print('%.4g +- %.2g' % (g['dimension'], g['error']), g['n_lowest'], g['n_highest'], "
                                  "sum(f['neighbours_at_join']), len(m['table']['r']) == len(m['table']['local_slope']) + 1)"},
                                 dir.path);
    EXPECT_EQ(read.out,
              "601 True True\n"
              "1.935 +- 0.13 (mass-radius slope for r from 3.01 to 10.12, 3 to 10.09 bond lengths\n"
              "2.014 +- 0.13 64 601 600 True\n")
        << read.err;
}

}  // namespace
}  // namespace dla
