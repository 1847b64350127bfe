// The shipped variable files (default.dla and examples/*.dla) as a user meets them: each runs
// cleanly with the built program, and its scene renders with POV-Ray. Also the render script
// and the gallery (docs/gallery.md), so that no example or picture goes stale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "llist.h"
#include "particle.h"
#include "render_check.h"
#include "test_support.h"
#include "varfile.h"

namespace fs = std::filesystem;
using dla_test::expectedConsole;
using dla_test::program_result;
using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;

namespace {

const fs::path source_dir = DLA_SOURCE_DIR;

std::vector<fs::path> shippedFiles() {
    std::vector<fs::path> files = {source_dir / "default.dla"};
    std::vector<fs::path> examples;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(source_dir / "examples", ec))
        if (entry.path().extension() == ".dla") examples.push_back(entry.path());
    std::sort(examples.begin(), examples.end());
    files.insert(files.end(), examples.begin(), examples.end());
    return files;
}

// The settings a file gives once the defaults are applied.
dla::settings settingsOf(const std::string& text) {
    dla::settings s;
    dla::LList<dla::drawrule> rules;
    dla::LList<dla::particle> seeds;
    dla::parseVariables(text, s, rules, seeds);
    dla::applyDefaults(s);
    return s;
}

// True when the render checks may run; a missing POV-Ray fails the test under DLA_REQUIRE_POVRAY.
bool povrayAvailable() {
    if (!dla::povrayPath().empty()) return true;
    if (std::getenv("DLA_REQUIRE_POVRAY") != nullptr) ADD_FAILURE() << "povray is not on PATH";
    return false;
}

size_t primitiveLines(const std::string& scene) {
    size_t lines = 0;
    for (size_t at = 0; at < scene.size();) {
        size_t end = scene.find('\n', at);
        if (end == std::string::npos) end = scene.size();
        const std::string line = scene.substr(at, end - at);
        if (line.rfind("sphere {", 0) == 0 || line.rfind("cylinder {", 0) == 0 ||
            line.rfind("polygon {", 0) == 0)
            ++lines;
        at = end + 1;
    }
    return lines;
}

class ExampleFile : public ::testing::TestWithParam<fs::path> {};

// The run prints exactly its console lines, nothing on stderr (no warning of a parse that stopped
// early, no cylinder left out), writes a scene with something in it, and POV-Ray reads that scene
// cleanly both as the 3.6 scene it is and as a 3.7 one, into an image that is not blank.
TEST_P(ExampleFile, RunsCleanlyAndRenders) {
    const fs::path file = GetParam();
    const std::string text = readAll(file);
    ASSERT_FALSE(text.empty()) << file;
    const dla::settings s = settingsOf(text);

    scratch_dir dir;
    fs::copy_file(file, dir / file.filename().string());
    const program_result r = runProgram(DLA_BINARY, {file.filename().string()}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expectedConsole(s.num_particles));

    const fs::path scene = dir / s.out_filename;
    ASSERT_TRUE(fs::exists(scene)) << scene;
    const std::string pov = readAll(scene);
    EXPECT_EQ(pov.rfind("#include \"colors.inc\"\n", 0), 0u);
    EXPECT_GE(primitiveLines(pov), static_cast<size_t>(s.num_particles) / 2)
        << "most gliders should draw something";

    if (!povrayAvailable()) GTEST_SKIP() << "povray is not on PATH";
    for (bool as_version_36 : {true, false}) {
        const dla::render_result got = dla::renderScene(scene.string(), dir.path.string(), as_version_36);
        EXPECT_TRUE(got.ok) << (as_version_36 ? "+MV3.6: " : "3.7: ") << got.problems;
        EXPECT_FALSE(got.blank) << (as_version_36 ? "+MV3.6" : "3.7");
    }

    // The same scene is the gallery's picture: rendered at the gallery's size, it matches the
    // committed one within antialiasing noise (the example runs once for both checks).
    if (std::system("python3 -c '' 2>/dev/null") != 0) {
        if (std::getenv("DLA_REQUIRE_POVRAY") != nullptr) ADD_FAILURE() << "python3 is missing";
        GTEST_SKIP() << "python3 is missing, which compares the pictures";
    }
    const program_result compared = runProgram((source_dir / "scripts" / "gallery").string(),
                                               {"--compare", file.stem().string(), scene.string()}, dir.path);
    EXPECT_EQ(compared.status, 0) << "docs/" << file.stem().string() << ".png: " << compared.out << compared.err;
}

std::string testName(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleFile, ::testing::ValuesIn(shippedFiles()), testName);

// Every example has its picture and a place in the gallery.
TEST(ExamplesGallery, EveryExampleHasAPictureAndAGalleryEntry) {
    const std::string readme = readAll(source_dir / "README.md");
    EXPECT_NE(readme.find("docs/default.png"), std::string::npos);
    const std::string gallery = readAll(source_dir / "docs" / "gallery.md");
    ASSERT_FALSE(gallery.empty());
    EXPECT_TRUE(fs::exists(source_dir / "docs" / "default.png"));
    const std::vector<fs::path> files = shippedFiles();
    ASSERT_GT(files.size(), 1u) << "no examples/*.dla";
    for (size_t i = 1; i < files.size(); ++i) {
        const std::string name = files[i].stem().string();
        EXPECT_NE(gallery.find("examples/" + name + ".dla"), std::string::npos) << name;
        EXPECT_NE(gallery.find("(" + name + ".png)"), std::string::npos) << name;
        EXPECT_TRUE(fs::exists(source_dir / "docs" / (name + ".png"))) << name;
    }
}

// The letters grow on the seeds of their points file, cleanly; coloured by arrival (the seeds
// first) and framed, they are the gallery's picture.
TEST(ExamplesLetters, GrowOnTheirSeedsAndAreTheGallerysPicture) {
    const fs::path letters = source_dir / "examples" / "letters";
    const std::string gallery = readAll(source_dir / "docs" / "gallery.md");
    EXPECT_NE(gallery.find("examples/letters/letters.dla"), std::string::npos);
    EXPECT_NE(gallery.find("(letters.png)"), std::string::npos);
    scratch_dir dir;
    fs::copy_file(letters / "letters.dla", dir / "letters.dla");
    fs::copy_file(letters / "dla.xyz", dir / "dla.xyz");
    const program_result r = runProgram(DLA_BINARY, {"-q", "--seeds", "dla.xyz", "--points", "letters.csv", "letters.dla"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string points = readAll(dir / "letters.csv");
    EXPECT_NE(points.find("\n75,seed,"), std::string::npos) << "76 seeds, from the file";
    EXPECT_NE(points.find("\n76,glider,"), std::string::npos);

    if (!povrayAvailable()) GTEST_SKIP() << "povray is not on PATH";
    if (std::system("python3 -c '' 2>/dev/null") != 0) {
        if (std::getenv("DLA_REQUIRE_POVRAY") != nullptr) ADD_FAILURE() << "python3 is missing";
        GTEST_SKIP() << "python3 is missing, which colours and compares the pictures";
    }
    const program_result coloured = runProgram((source_dir / "scripts" / "colour-by-arrival").string(),
                                               {"letters.pov", "letters.csv", "coloured.pov"}, dir.path);
    ASSERT_EQ(coloured.status, 0) << coloured.err;
    const program_result compared = runProgram((source_dir / "scripts" / "gallery").string(),
                                               {"--compare", "letters", (dir / "coloured.pov").string()}, dir.path);
    EXPECT_EQ(compared.status, 0) << "docs/letters.png: " << compared.out << compared.err;
}

// scripts/render: quiet on success with a PNG where it was told; on a broken scene a non-zero
// status, POV-Ray's reason on stderr and no image.
TEST(ExamplesRenderScript, WritesAPngOrSaysWhy) {
    if (!povrayAvailable()) GTEST_SKIP() << "povray is not on PATH";
    const std::string script = (source_dir / "scripts" / "render").string();
    scratch_dir dir;
    dla_test::writeAll(dir / "scene.pov",
                       "#include \"colors.inc\"\n"
                       "camera { location <0, 0, -5> look_at <0, 0, 0> }\n"
                       "background { color White }\n"
                       "light_source { <10, 10, -10> color White }\n"
                       "sphere { <0, 0, 0>, 1 pigment { color Red } }\n");
    program_result r = runProgram(script, {"-s", "64x48", "-o", (dir / "out.png").string(), "scene.pov"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(readAll(dir / "out.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

    // Without -o the image goes next to the scene, named after it.
    r = runProgram(script, {"-s", "32x24", "-a", "0", (dir / "scene.pov").string()}, "/");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAll(dir / "scene.png").substr(0, 4), "\x89PNG");

    dla_test::writeAll(dir / "broken.pov", "sphere { <0, 0, 0>, \n");
    r = runProgram(script, {"-s", "64x48", "broken.pov"}, dir.path);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Parse Error"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "broken.png"));

    r = runProgram(script, {"-s", "64", "scene.pov"}, dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "scripts/render: the size must be WIDTHxHEIGHT, e.g. 480x360, not \"64\"\n");

    // A size of another shape than the scene camera's 4:3 stretches the picture: said, and the
    // picture made all the same; --fit, or 4:3 within rounding, says nothing.
    r = runProgram(script, {"-s", "96x36", "-a", "0", "-o", "wide.png", "scene.pov"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "scripts/render: warning: 96x36 is not 4:3, the shape of the scene's camera, so POV-Ray stretches"
                     " the picture and spheres come out as ellipses; add --fit to frame the cluster at this size, or give"
                     " a 4:3 size such as 48x36\n");
    EXPECT_TRUE(fs::exists(dir / "wide.png"));
    for (const std::vector<std::string>& quiet : {std::vector<std::string>{"--fit", "-s", "96x36"}, {"-s", "1366x1024"}}) {
        std::vector<std::string> args = quiet;
        for (const char* a : {"-a", "0", "-o", "quiet.png", "scene.pov"}) args.emplace_back(a);
        r = runProgram(script, args, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << quiet[1];
    }
}

}  // namespace
