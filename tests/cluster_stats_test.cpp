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
    cluster_figures f = clusterFigures(corner, 1, walk, 0.25);
    f.threads = 2;
    EXPECT_EQ(statsText(f),
              "dla: stats: particles 4 (1 seed, 3 gliders)\n"
              "dla: stats: radius of gyration 1.5 about the centre of mass (0.5, 0.5, 0.5)\n"
              "dla: stats: extent x 2 (0 to 2), y 2 (0 to 2), z 2 (0 to 2) between particle centres\n"
              "dla: stats: fractal dimension not estimated: the cluster is too small (its root mean square distance from the first seed is below 4)\n"
              "dla: stats: walk 1000 steps, 20 releases, 17 kills (2 of them crowded)\n"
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
              "  \"walk\": {\"steps\": 1000, \"releases\": 20, \"kills\": 17, \"crowded_kills\": 2},\n"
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
    const std::vector<std::string> block = splitLines(r.err);
    ASSERT_EQ(block.size(), 6u) << r.err;
    for (const std::string& line : block) EXPECT_EQ(line.rfind("dla: stats: ", 0), 0u) << line;
    EXPECT_EQ(block[0], "dla: stats: particles 601 (1 seed, 600 gliders)");
    EXPECT_NE(block[3].find("fractal dimension 2.0"), std::string::npos) << block[3];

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
                                  "print(f['particles'], f['walk']['steps'] > 0, 1.5 < f['fractal_dimension']['mass_radius'] < 2.5)"},
                                 dir.path);
    EXPECT_EQ(read.out, "601 True True\n") << read.err;
}

}  // namespace
}  // namespace dla
