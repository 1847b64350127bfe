#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "povout.h"
#include "render_check.h"
#include "test_support.h"

namespace dla {
namespace {

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (povrayPath().empty()) {
            if (std::getenv("DLA_REQUIRE_POVRAY") != nullptr) FAIL() << "povray is not on PATH";
            GTEST_SKIP() << "povray is not on PATH";
        }
    }
    // What a failed render left is kept to look at.
    void TearDown() override { dir_.keep = HasFailure(); }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    dla_test::scratch_dir dir_;
};

char white[] = "color White";

// The header as a run with the default settings writes it.
void defaultHeader(povout& scene) {
    scene.setup(particle(10, 10, 10), particle(0, 0, 0), particle(10, 10, 10), white, white);
}

// A small cluster's worth of every primitive, in view of the default camera, read as POV-Ray
// reads every scene of this format and as a 3.7 scene.
TEST_F(RenderTest, SceneOfEveryPrimitiveRendersCleanly) {
    char red[] = "pigment { color Red }";
    char blue[] = "pigment { color Blue } finish { phong 0.5 }";
    char green[] = "pigment { color Green }";
    const std::string file = path("all.pov");
    {
        povout scene(file.c_str());
        ASSERT_TRUE(scene.isOpen());
        defaultHeader(scene);
        const particle a(0, 0, 0), b(1, 0, 0), c(0.5f, 0.866025f, 0), d(0.5f, 0.288675f, 0.816497f);
        scene.sphere(a, 0.5f, red);
        scene.sphere(b, 0.5f, red);
        scene.sphere(d, 0.25f, red);
        scene.cylinder(a, b, 0.1f, blue);
        scene.cylinder(b, c, 0.1f, blue);
        scene.cylinder(c, c, 0.1f, blue);  // both ends the same: left out, or POV-Ray would refuse
        scene.triangle(a, b, c, green);
        scene.triangle(a, c, particle(-1.25f, -0.5f, 0.1f), green);
        EXPECT_EQ(scene.skippedCylinders(), 1);
    }
    for (bool as_version_36 : {true, false}) {
        const render_result r = renderScene(file, dir_.path.string(), as_version_36);
        EXPECT_TRUE(r.ok) << (as_version_36 ? "+MV3.6: " : "3.7: ") << r.problems;
        EXPECT_FALSE(r.blank) << (as_version_36 ? "+MV3.6" : "3.7");
    }
}

// What users do with every file the program writes: a whole run with a fixed seed whose rules
// draw all three primitives, rendered.
TEST_F(RenderTest, SceneOfAWholeRunRendersCleanly) {
    dla_test::writeAll(path("run.dla"),
              "randomize 7\n"
              "do 200\n"
              "seed 0 0 0\n"
              "minadja 1\n"
              "maxadja 3\n"
              "camera 0 20 30\n"
              "background color_rgb_<1,_1,_0.9>\n"
              "rule 1 s 0.5 0 pigment_{_color_Red_}\n"
              "rule 2 c 0.2 0 1 pigment_{_color_Blue_}\n"
              "rule 2 t 0 0 1 2 pigment_{_color_Green_}\n"
              "outfile run.pov\n");
    const std::string command = "cd '" + dir_.path.string() + "' && '" DLA_BINARY "' run.dla >run.out 2>run.err";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::ifstream scene(path("run.pov"));
    int spheres = 0, cylinders = 0, polygons = 0;
    for (std::string line; std::getline(scene, line);) {
        spheres += line.rfind("sphere { <", 0) == 0;
        cylinders += line.rfind("cylinder { <", 0) == 0;
        polygons += line.rfind("polygon { 4, <", 0) == 0;
    }
    EXPECT_GT(spheres, 0);
    EXPECT_GT(cylinders, 0);
    EXPECT_GT(polygons, 0);

    const render_result r = renderScene(path("run.pov"), dir_.path.string());
    EXPECT_TRUE(r.ok) << r.problems;
    EXPECT_FALSE(r.blank);
}

// The check itself must catch what it is there for: a refused cylinder, a parse error, a
// scene that shows nothing.
TEST_F(RenderTest, CheckReportsRefusedScenesAndEmptyImages) {
    const std::string header =
        "#include \"colors.inc\"\n"
        "camera { location <10, 10, 10> look_at <0, 0, 0> }\n"
        "background { color White }\n"
        "light_source { <10, 10, 10> color White }\n";
    const struct {
        const char* name;
        const char* body;
        const char* reported;
    } refused[] = {
        {"degenerate.pov", "cylinder { <1, 1, 1>, <1, 1, 1>, 0.1 pigment { color Red } }\n",
         "Degenerate cylinder"},
        {"infinite.pov", "sphere { <Infinity, 0, 0>, 1 pigment { color Red } }\n", "Parse Error"},
    };
    for (const auto& c : refused) {
        dla_test::writeAll(path(c.name), header + c.body);
        const render_result r = renderScene(path(c.name), dir_.path.string());
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.problems.find(c.reported), std::string::npos) << c.name << ": " << r.problems;
    }

    dla_test::writeAll(path("header.pov"), header);
    const render_result empty = renderScene(path("header.pov"), dir_.path.string());
    EXPECT_TRUE(empty.ok) << empty.problems;
    EXPECT_TRUE(empty.blank);
}

}  // namespace
}  // namespace dla
