// The closing summary's lines, worked out by hand.
#include "summary.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace dla {
namespace {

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
    EXPECT_EQ(renderCommand("", "it's.pov"), "povray '+Iit'\"'\"'s.pov' +W480 +H360 +A0.3 +MV3.6 -D");
}

}  // namespace
}  // namespace dla
