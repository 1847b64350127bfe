// The closing summary's lines, worked out by hand.
#include "summary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace dla {
namespace {

using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::splitLines;
using dla_test::writeAll;

TEST(Summary, LinesForARun) {
    cluster_extent extent;
    extent.add(particle(0, 0, 0));
    LList<particle> none;
    const walk_counters totals;
    extent.joined(1, particle(3, -4, 0), none, totals);
    extent.joined(2, particle(-1, 2, 12), none, totals);
    run_summary r;
    r.joined = 2;
    r.seconds = 1.234;
    r.spheres = 2;
    r.triangles = 1;
    r.scene_name = "my scene.pov";
    r.scene_bytes = 123456;
    r.extent = &extent;
    r.render_command = "scripts/render 'my scene.pov'";
    EXPECT_EQ(summaryLines(r),
              (std::vector<std::string>{
                  "2 gliders joined in 1.23 s; \"my scene.pov\" (123.5 kB) holds 2 spheres and 1 triangle; "
                  "render it with: scripts/render 'my scene.pov'",
                  "the cluster: 3 particles within 12.2 of the origin, x -1 to 3, y -4 to 2, z 0 to 12"}));
    r.dimensions = "2.43 +- 0.19 (mass-radius, r 3.586 to 17.06), 2.539 +- 0.13 from Rg(N)";
    EXPECT_EQ(summaryLines(r)[1], "the cluster: 3 particles within 12.2 of the origin, x -1 to 3, y -4 to 2, z 0 to 12; "
                                  "fractal dimension 2.43 +- 0.19 (mass-radius, r 3.586 to 17.06), 2.539 +- 0.13 from Rg(N)");
    r.dimensions.clear();
    r.warnings = {"line 1: reading stopped at \"foucs\" (did you mean \"focus\"?)", "the scene holds no primitive"};
    r.spheres = r.triangles = 0;
    r.cylinders = 1;
    const auto lines = summaryLines(r);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("holds 1 cylinder;"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[2],
              "2 warnings (see above): line 1: reading stopped at \"foucs\" (did you mean \"focus\"?); the scene "
              "holds no primitive");
    r.warnings.assign(7, "w");
    EXPECT_EQ(summaryLines(r)[2], "7 warnings (see above): w; w; w; w; w; and 2 more");
}

TEST(Summary, ByteSizes) {
    EXPECT_EQ(byteSize(0), "0 bytes");
    EXPECT_EQ(byteSize(1), "1 byte");
    EXPECT_EQ(byteSize(999), "999 bytes");
    EXPECT_EQ(byteSize(1000), "1.0 kB");
    // The unit is chosen by the rounded figure: 999949 bytes still round to 999.9 kB, while 999950
    // would read 1000.0 kB and so move up to 1.0 MB.
    EXPECT_EQ(byteSize(999949), "999.9 kB");
    EXPECT_EQ(byteSize(999950), "1.0 MB");
    EXPECT_EQ(byteSize(2500000000), "2.5 GB");
}

// The project's script when the program lies in a build folder of the source tree, else
// POV-Ray's own command; names a shell would split are quoted.
TEST(Summary, RenderCommand) {
    const std::filesystem::path source = DLA_SOURCE_DIR;
    const std::string in_tree = renderCommand((source / "build" / "dla").string(), "a b.pov");
    const std::string tail = " 'a b.pov'";
    ASSERT_GT(in_tree.size(), tail.size());
    EXPECT_EQ(in_tree.substr(in_tree.size() - tail.size()), tail);
    EXPECT_TRUE(std::filesystem::equivalent(in_tree.substr(0, in_tree.size() - tail.size()),
                                            source / "scripts" / "render"))
        << in_tree;
    dla_test::scratch_dir installed;
    std::filesystem::create_directory(installed / "bin");
    dla_test::writeAll(installed / "bin" / "dla-render", "");
    EXPECT_EQ(renderCommand((installed / "bin" / "dla").string(), "a b.pov"), "dla-render 'a b.pov'");
    EXPECT_EQ(renderCommand("/nowhere/bin/dla", "out.pov"), "povray +Iout.pov +W480 +H360 +A0.3 +MV3.6 -D");
    // Installed: dla-render beside the program, by its name alone in a bin folder.
    scratch_dir dir;
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "tools");
    writeAll(dir / "bin" / "dla-render", "");
    writeAll(dir / "tools" / "dla-render", "");
    EXPECT_EQ(renderCommand((dir / "bin" / "dla").string(), "out.pov", true), "dla-render --fit out.pov");
    EXPECT_EQ(renderCommand((dir / "tools" / "dla").string(), "out.pov"), (dir / "tools" / "dla-render").string() + " out.pov");
    EXPECT_EQ(renderCommand((source / "build" / "dla").string(), "o.pov", true).substr(in_tree.size() - tail.size()),
              " --fit o.pov");
    EXPECT_EQ(renderCommand("", "it's.pov"), "povray '+Iit'\"'\"'s.pov' +W480 +H360 +A0.3 +MV3.6 -D");
}

// The scene's camera at (0, 0, -10) looking along +z: it sees |x| up to 0.665 z and |y| up to 0.5 z.
TEST(Summary, FramingProblem) {
    // The cluster's centre plane is 10 from this camera, so the limits there are 6.65 sideways and
    // 5 up or down; the cases at 6.6 and 6.7, 4.9 and 5.1 lie on either side of them. Only centres
    // are held against the view: a sphere of radius 0.5 at 6.6 reaches 7.1 and still counts as in
    // view.
    const particle camera(0, 0, -10), focus(0, 0, 0);
    const struct {
        const char* name;
        std::vector<particle> cluster;
        particle at;
        std::string problem;
    } cases[] = {
        {"in view", {particle(0, 0, 0), particle(6.6f, 0, 0), particle(0, -4.9f, 0)}, camera, ""},
        {"a centre just past the side", {particle(0, 0, 0), particle(6.7f, 0, 0)}, camera,
         "the cluster reaches past the camera's view"},
        {"a centre just past the top", {particle(0, 5.1f, 0)}, camera, "the cluster reaches past the camera's view"},
        {"behind", {particle(2, 0, 0), particle(2, 0, -12)}, camera, "part of the cluster lies behind the camera"},
        {"inside the box", {particle(-3, -3, -3), particle(3, 3, 3)}, particle(0, 0, 1),
         "the camera lies inside the box around the cluster"},
        // The box counts the radius drawn: a camera 0.4 beyond the centres is still inside it.
        {"inside by the radius", {particle(-3, -3, -3), particle(3, 3, 3)}, particle(0, 0, 3.4f),
         "the camera lies inside the box around the cluster"},
        {"no cluster", {}, camera, ""},
    };
    // The order of the checks shows in "inside the box": from z = 1 looking towards -z, the
    // particle at z = 3 is also behind the camera, yet the box is what gets reported. The "behind"
    // case keeps its particles at x = 2, so that the box, from x = 1.5 to 2.5, leaves the camera
    // at x = 0 outside.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LList<particle> cluster;
        for (const particle& p : c.cluster) cluster.insert(p, false);
        EXPECT_EQ(framingProblem(c.at, focus, cluster, 0.5), c.problem);
    }
}

// Whole runs: default.dla grown to 5,000 particles outgrows its camera, and the summary says
// so and names --fit; coral's camera holds its cluster, and the hint is the plain command. A
// camera given on the command line (the page's "copy the view") is kept: no --fit, and the
// summary says that it frames badly and what --fit would do.
TEST(Summary, TheFitHintForAClusterOutOfView) {
    const std::filesystem::path source = DLA_SOURCE_DIR;
    const std::string own_camera =
        "dla: the camera lies inside the box around the cluster, so the camera given on the command line shows only"
        " part of it; the command above keeps that camera, and with --fit it would frame the cluster whole";
    const struct {
        std::vector<std::string> args;
        bool fit;
        std::string second_line;  // "" when the second line says nothing of the camera
    } cases[] = {
        {{"--summary", "-q", "-j", "2", "-n", "5000", "-o", "x.pov", (source / "default.dla").string()}, true,
         "dla: the cluster reaches past the camera's view, so the scene's camera shows only part of it; --fit frames it"
         " whole, as in the command above"},
        {{"--summary", "-q", "-j", "2", "-o", "x.pov", (source / "examples" / "coral.dla").string()}, false, ""},
        {{"--summary", "-q", "-j", "2", "-n", "5000", "-o", "x.pov", "--set", "camera 0 0 -3", "--set", "focus 0 0 0",
          (source / "default.dla").string()},
         false, own_camera},
        {{"--summary", "-q", "-j", "2", "-n", "5000", "-o", "x.pov", "--set=focus=1 0 0", "--set", "camera=0 0 -3",
          (source / "default.dla").string()},
         false, own_camera},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back() + (c.second_line == own_camera ? " with a camera given" : ""));
        scratch_dir dir;
        const auto r = runProgram(DLA_BINARY, c.args, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = splitLines(r.err);
        ASSERT_GE(lines.size(), 2u) << r.err;
        EXPECT_NE(lines[0].find(c.fit ? " --fit x.pov" : "render it with: "), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find(" --fit "), c.fit ? lines[0].find(" --fit x.pov") : std::string::npos) << lines[0];
        if (c.second_line.empty())
            EXPECT_EQ(lines[1].find("camera"), std::string::npos) << lines[1];
        else
            EXPECT_EQ(lines[1], c.second_line);
    }
}

}  // namespace
}  // namespace dla
