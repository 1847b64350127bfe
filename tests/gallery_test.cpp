// The gallery as committed: every picture in docs/ is what its variable file gives, rendered
// again by scripts/gallery --check and compared within antialiasing noise; the comparison itself
// and the arrival-order colouring of the large picture on small cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "render_check.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::splitLines;
using dla_test::writeAll;

const std::string scripts = std::string(DLA_SOURCE_DIR) + "/scripts/";

bool toolsAvailable() {
    if (dla::povrayPath().empty() || std::system("python3 -c '' 2>/dev/null") != 0) {
        if (std::getenv("DLA_REQUIRE_POVRAY") != nullptr) ADD_FAILURE() << "povray or python3 is missing";
        return false;
    }
    return true;
}

// The small pictures are checked by the example tests, which run each example once for both
// checks; the whole gallery's --check, with the large picture, is scripts/gallery --check --large.
// Here: --compare tells a picture of its own file from one of another.
TEST(Gallery, CompareTellsTheRightPictureFromAnother) {
    if (!toolsAvailable()) GTEST_SKIP() << "povray or python3 is missing";
    scratch_dir dir;
    fs::copy_file(fs::path(DLA_SOURCE_DIR) / "examples" / "ring.dla", dir / "ring.dla");
    ASSERT_EQ(runProgram(DLA_BINARY, {"-q", "ring.dla"}, dir.path).status, 0);
    std::string scene;
    for (const auto& e : fs::directory_iterator(dir.path))
        if (e.path().extension() == ".pov") scene = e.path().string();
    ASSERT_FALSE(scene.empty());
    EXPECT_EQ(runProgram(scripts + "gallery", {"--compare", "ring", scene}, dir.path).status, 0);
    const auto other = runProgram(scripts + "gallery", {"--compare", "coral", scene}, dir.path);
    EXPECT_EQ(other.status, 1) << other.out << other.err;
    EXPECT_EQ(runProgram(scripts + "gallery", {"--compare", "ring"}, dir.path).status, 2);
}

// The same scene rendered twice matches; one sphere moved by a radius does not.
TEST(Gallery, ComparisonTellsAChangedPictureFromNoise) {
    if (!toolsAvailable()) GTEST_SKIP() << "povray or python3 is missing";
    scratch_dir dir;
    const std::string header =
        "#include \"colors.inc\"\n"
        "camera { location <0, 0, -10> look_at <0, 0, 0> }\n"
        "background { color White }\n"
        "light_source { <10, 10, -10> color White }\n";
    writeAll(dir / "a.pov", header + "sphere { <0, 0, 0>, 1 pigment { color Red } }\n");
    writeAll(dir / "b.pov", header + "sphere { <1, 0, 0>, 1 pigment { color Red } }\n");
    for (const char* name : {"a", "b"}) {
        const std::string scene = std::string(name) + ".pov";
        ASSERT_EQ(runProgram(scripts + "render", {"-s", "80x60", "-o", std::string(name) + ".png", scene}, dir.path).status, 0);
    }
    ASSERT_EQ(runProgram(scripts + "render", {"-s", "80x60", "-o", "a2.png", "a.pov"}, dir.path).status, 0);
    EXPECT_EQ(runProgram(scripts + "compare-images", {"a.png", "a2.png"}, dir.path).status, 0);
    const auto moved = runProgram(scripts + "compare-images", {"a.png", "b.png"}, dir.path);
    EXPECT_EQ(moved.status, 1);
    EXPECT_NE(moved.err.find("differ"), std::string::npos) << moved.err;
    EXPECT_EQ(runProgram(scripts + "compare-images", {"a.png", "a.pov"}, dir.path).status, 2);
}

// The coloured scene: the original header, one sphere per particle of the points file, at the
// row's very coordinates, from the seeds' colour to the last glider's; POV-Ray reads it cleanly.
TEST(Gallery, ArrivalColouringDrawsEveryParticle) {
    if (!toolsAvailable()) GTEST_SKIP() << "povray or python3 is missing";
    scratch_dir dir;
    writeAll(dir / "run.dla", "randomize 3 do 50 seed 0 0 0 camera 0 0 -20 rule 1 c 0.1 0 1 x outfile run.pov");
    ASSERT_EQ(runProgram(DLA_BINARY, {"-q", "--points", "run.csv", "run.dla"}, dir.path).status, 0);
    const auto r = runProgram(scripts + "colour-by-arrival", {"run.pov", "run.csv", "coloured.pov"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> scene = splitLines(readAll(dir / "run.pov"));
    const std::vector<std::string> coloured = splitLines(readAll(dir / "coloured.pov"));
    const std::vector<std::string> rows = splitLines(readAll(dir / "run.csv"));
    ASSERT_EQ(coloured.size(), 4u + 51);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(coloured[i], scene[i]);
    for (size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> f;
        std::string rest = rows[i];
        for (size_t at; (at = rest.find(',')) != std::string::npos; rest.erase(0, at + 1)) f.push_back(rest.substr(0, at));
        EXPECT_EQ(coloured[3 + i].rfind("sphere { <" + f[2] + ", " + f[3] + ", " + f[4] + ">, 0.5 pigment { color rgb <", 0), 0u)
            << coloured[3 + i];
    }
    EXPECT_NE(coloured[4].find("<0.150, 0.100, 0.450>"), std::string::npos) << coloured[4];
    EXPECT_NE(coloured.back().find("<0.950, 0.900, 0.250>"), std::string::npos) << coloured.back();
    const dla::render_result got = dla::renderScene((dir / "coloured.pov").string(), dir.path.string());
    EXPECT_TRUE(got.ok) << got.problems;
    EXPECT_FALSE(got.blank);
}

}  // namespace
