// Whole runs of the built program: its console lines, its exit status and the scene it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using dla_test::expectedConsole;
using dla_test::matchesForm;
using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::splitLines;
using dla_test::writeAll;

const std::string default_header =
    "#include \"colors.inc\"\n"
    "camera { location <10, 10, 10> look_at <0, 0, 0> }\n"
    "background { color White }\n"
    "light_source { <10, 10, 10> color White }\n";

// With a band of half-width 9 every glider touches the particles within 10 of its release
// point and joins there at once, so each position follows from two draws of the random source
// (seed 1: 262236772, 208042609, 800207362, 428428949, 47718728, 1793958355) and the release
// distance 2, 4, 6 (max_rad 0, then 2 and 4). The three gliders touch 1, 2 and 3 particles.
const char* const worked_file =
    "randomize 1\n"
    "do 3\n"
    "threshold 9\n"
    "killoffset 10\n"
    "maxadja 10\n"
    "camera 0 5 -12.5\n"
    "focus 0 0.25 0\n"
    "light -20 30 1e6\n"
    "background color_rgb_<0.1,_0.1,_0.2>\n"
    "lightstyle color_White_shadowless\n"
    "seed 0 0 0\n"
    "rule 1 s 0.5 0 pigment_{_color_Red_}\n"
    "rule 2 c 0.1 0 1 pigment_{_color_Blue_}\n"
    "rule 3 t 0 0 1 2 pigment_{_color_Green_}\n"
    "rule 4 s 9 0 never\n"
    "rule 1 S 1 never_either\n";

const char* const worked_scene =
    "#include \"colors.inc\"\n"
    "camera { location <0, 5, -12.5> look_at <0, 0.25, 0> }\n"
    "background { color rgb <0.1, 0.1, 0.2> }\n"
    "light_source { <-20, 30, 1e+06> color White shadowless }\n"
    "sphere { <-1.99876, -0.0703638, -1.96457>, 0.5 pigment { color Red } }\n"
    "cylinder { <3.3135, 2.2407, 2.68205>, <0, 0, 0>, 0.1 pigment { color Blue } }\n"
    "polygon { 4, <-4.8111, 3.58515, 5.86148>, <0, 0, 0>, <-1.99876, -0.0703638, -1.96457>, "
    "<-4.8111, 3.58515, 5.86148> pigment { color Green } }\n";

TEST(Program, WorkedRunWritesExactlyTheExpectedScene) {
    for (const char* binary : {DLA_BINARY, DLA_PLAIN_BINARY}) {
        scratch_dir dir;
        writeAll(dir / "worked.dla", worked_file);
        const auto r = runProgram(binary, {"worked.dla"}, dir.path);
        EXPECT_EQ(r.status, 0) << binary;
        EXPECT_EQ(r.out, expectedConsole(3)) << binary;
        // The rule of type S never draws, and the run says so before it starts.
        EXPECT_EQ(r.err, "dla: worked.dla:16: warning: the rule's type letter \"S\" is not s, c or t, so the rule"
                         " never draws; write s (sphere), c (cylinder) or t (triangle)\n")
            << binary;
        EXPECT_EQ(readAll(dir / "output.pov"), worked_scene) << binary;
    }
}

// A real walk: the header exactly, then only primitive lines of the form the rules ask for.
TEST(Program, WalkedRunWritesHeaderAndWellFormedPrimitives) {
    scratch_dir dir;
    writeAll(dir / "walk.dla",
             "randomize 42 do 40 maxadja 2 seed 0 0 0 outfile walk.pov\n"
             "rule 1 s 0.5 0 pigment{color_Red}\n"
             "rule 2 t 0 0 1 2 pigment{color_Blue}\n"
             "rule 1 c 0.2 0 -1 pigment{color_Green}\n");
    const auto r = runProgram(DLA_BINARY, {"walk.dla"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expectedConsole(40));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "output.pov"));

    const std::string scene = readAll(dir / "walk.pov");
    ASSERT_EQ(scene.substr(0, default_header.size()), default_header);
    // A glider touching one particle gets its cylinder line first (the last rule of the file),
    // then its sphere; one touching two gets a polygon that closes on the glider.
    const char* cylinder = "cylinder { <#, #, #>, <#, #, #>, 0.2 pigment{color Green} }";
    const char* sphere = "sphere { <#, #, #>, 0.5 pigment{color Red} }";
    const char* polygon = "polygon { 4, <#, #, #>, <#, #, #>, <#, #, #>, <#, #, #> pigment{color Blue} }";
    const auto lines = splitLines(scene.substr(default_header.size()));
    ASSERT_EQ(scene.back(), '\n');
    int gliders = 0;
    for (size_t i = 0; i < lines.size(); ++gliders) {
        std::vector<std::string> n;
        if (matchesForm(lines[i], polygon, &n)) {
            EXPECT_EQ(std::vector<std::string>(n.begin(), n.begin() + 3), std::vector<std::string>(n.begin() + 9, n.end()))
                << lines[i];
            i += 1;
            continue;
        }
        ASSERT_TRUE(matchesForm(lines[i], cylinder, &n)) << lines[i];
        ASSERT_LT(i + 1, lines.size());
        ASSERT_TRUE(matchesForm(lines[i + 1], sphere, &n)) << lines[i + 1];
        // Both start at the glider.
        EXPECT_EQ(std::vector<std::string>(n.begin(), n.begin() + 3), std::vector<std::string>(n.begin() + 6, n.end()));
        i += 2;
    }
    EXPECT_EQ(gliders, 40);
}

TEST(Program, SameSeedGivesSameConsoleAndScene) {
    const char* file = "randomize 9 do 60 threshold 0.2 seed 0 0 0 seed 1 0 0 rule 1 s 0.5 0 a rule 2 c 0.1 1 2 b";
    std::string scenes[3], outs[3];
    const char* binaries[3] = {DLA_BINARY, DLA_BINARY, DLA_PLAIN_BINARY};
    for (int i = 0; i < 3; ++i) {
        scratch_dir dir;
        writeAll(dir / "same.dla", file);
        const auto r = runProgram(binaries[i], {"same.dla"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        outs[i] = r.out;
        scenes[i] = readAll(dir / "output.pov");
    }
    EXPECT_EQ(outs[0], expectedConsole(60));
    EXPECT_GT(scenes[0].size(), default_header.size() + 60 * 40);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(outs[i], outs[0]);
        EXPECT_EQ(scenes[i], scenes[0]);
    }
}

TEST(Program, RulesThatNeverFireLeaveOnlyTheHeader) {
    scratch_dir dir;
    // maxadja defaults to 1: a rule for 2 never fires, nor one for 0, nor one of an unknown type.
    writeAll(dir / "quiet.dla",
             "randomize 3 do 25 seed 0 0 0 rule 2 s 0.5 0 a rule 0 s 1 0 b rule 1 S 1 c rule 1 x 1 d");
    const auto r = runProgram(DLA_BINARY, {"quiet.dla"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expectedConsole(25));
    EXPECT_EQ(readAll(dir / "output.pov"), default_header);
}

TEST(Program, OneParticleGivesOneCountLine) {
    scratch_dir dir;
    writeAll(dir / "one.dla", "do 1 seed 0 0 0 rule 1 s 0.5 0 x");
    const auto r = runProgram(DLA_BINARY, {"one.dla"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Parse complete.  Beginning construction.\n1\n");
    EXPECT_EQ(splitLines(readAll(dir / "output.pov")).size(), 5u);
}

TEST(Program, NoArgumentReadsDefaultDlaInTheWorkingFolder) {
    scratch_dir dir;
    writeAll(dir / "default.dla", "do 4 randomize 2 seed 0 0 0 outfile from_default.pov");
    const auto r = runProgram(DLA_BINARY, {}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expectedConsole(4));
    EXPECT_EQ(readAll(dir / "from_default.pov"), default_header);
}

TEST(Program, ASecondFileIsIgnoredWithAWarning) {
    scratch_dir dir;
    writeAll(dir / "first.dla", "do 2 randomize 2 seed 0 0 0 rule 1 s 0.5 0 x");
    const auto r = runProgram(DLA_BINARY, {"first.dla", "missing.dla"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expectedConsole(2));
    EXPECT_EQ(r.err, "dla: warning: the argument \"missing.dla\" is ignored: dla reads one variable file,"
                     " \"first.dla\"; put options before --, or remove it\n");
}

// The same settings read alike whether they stand one a line, all on one line, or with blank
// lines and carriage returns between them.
TEST(Program, LayoutOfTheFileDoesNotMatter) {
    const std::vector<std::string> words = {"randomize", "5", "do", "20", "seed", "0", "0", "0",
                                            "rule", "1", "s", "0.5", "0", "pigment{color_Red}"};
    std::string one_line, per_line, spread;
    for (const auto& w : words) {
        one_line += w + " ";
        per_line += w + "\n";
        spread += w + "\r\n\r\n\t";
    }
    std::string scenes[3];
    const std::string files[3] = {one_line, per_line, spread};
    for (int i = 0; i < 3; ++i) {
        scratch_dir dir;
        writeAll(dir / "v.dla", files[i]);
        const auto r = runProgram(DLA_BINARY, {"v.dla"}, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expectedConsole(20));
        EXPECT_EQ(r.err, "");
        scenes[i] = readAll(dir / "output.pov");
    }
    EXPECT_EQ(splitLines(scenes[0]).size(), 24u);
    EXPECT_EQ(scenes[1], scenes[0]);
    EXPECT_EQ(scenes[2], scenes[0]);
}

}  // namespace
