// The run driver's warnings and summary, through whole runs of the built program: what a user
// is told before and after a run, and that none of it reaches stdout or the scene.
#include "run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using dla_test::expectedConsole;
using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::splitLines;
using dla_test::writeAll;

// default.dla with "focus" misspelt: every rule comes after the typo.
std::string typoFile() {
    std::string text = readAll(std::string(DLA_SOURCE_DIR) + "/default.dla");
    const size_t at = text.find("focus");
    EXPECT_NE(at, std::string::npos);
    return text.replace(at, 5, "foucs");
}

TEST(RunWarnings, MisspeltKeywordAndTheEmptySceneItLeaves) {
    scratch_dir dir;
    writeAll(dir / "typo.dla", typoFile());
    const auto r = runProgram(DLA_BINARY, {"typo.dla"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expectedConsole(400));
    EXPECT_EQ(r.err,
              "dla: typo.dla:5: warning: reading stopped at \"foucs\", which is not a keyword (did you mean"
              " \"focus\"?); the rest of the file is ignored\n"
              "dla: warning: the scene \"output.pov\" holds no primitive, so it renders as plain background: no"
              " rule was read, since reading stopped at line 5 (see the warning above); fix that line\n");
    // Everything before the typo holds: the camera, and the default focus.
    EXPECT_EQ(readAll(dir / "output.pov"),
              "#include \"colors.inc\"\n"
              "camera { location <1, 6, -21> look_at <0, 0, 0> }\n"
              "background { color White }\n"
              "light_source { <10, 10, 10> color White }\n");

    // The summary repeats both warnings in brief, after the lines of what the run made.
    scratch_dir again;
    writeAll(again / "typo.dla", typoFile());
    const auto s = runProgram(DLA_BINARY, {"--summary", "typo.dla"}, again.path);
    EXPECT_EQ(s.out, r.out);
    EXPECT_EQ(readAll(again / "output.pov"), readAll(dir / "output.pov"));
    const auto lines = splitLines(s.err);
    ASSERT_EQ(lines.size(), 5u) << s.err;
    EXPECT_EQ(lines[2].rfind("dla: 400 gliders joined in ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("\"output.pov\" (141 bytes) holds no primitive; render it with: "), std::string::npos)
        << lines[2];
    EXPECT_EQ(lines[3].rfind("dla: the cluster: 401 particles within ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "dla: 2 warnings (see above): line 5: reading stopped at \"foucs\" (did you mean"
                        " \"focus\"?); the scene holds no primitive");
}

// Rules that can never fire are named, with their line and why, before the run: here the run is
// refused for want of a seed right after, and the warnings came first. The rule of type x reads
// no points, so its point 0 became its style and reading stopped at the style meant for it: the
// warning of the stop names the letter too.
TEST(RunWarnings, RulesThatNeverFireAreNamedBeforeTheRun) {
    scratch_dir dir;
    writeAll(dir / "f.dla",
             "minadja 2 maxadja 3\n"
             "rule 1 s 0.5 0 a\n"
             "rule 2 s 0.5 0 b\n"
             "rule 3 x 0.5 0 pigment{color_Red}\n"
             "rule 4 c 0.5 0 1 c\n");
    const auto r = runProgram(DLA_BINARY, {"f.dla"}, dir.path);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err,
              "dla: f.dla:4: warning: reading stopped at \"pigment{color_Red}\", which is not a keyword (the rule"
              " before it has the type letter \"x\", which reads no points, so the words after its radius were"
              " taken for its style); the rest of the file is ignored\n"
              "dla: f.dla:2: warning: the rule is for gliders touching 1 particle, but gliders join touching 2 to 3"
              " particles (minadja to maxadja), so it never fires; change its WHEN or minadja and maxadja\n"
              "dla: f.dla:4: warning: the rule's type letter \"x\" is not s, c or t, so the rule never draws; write s"
              " (sphere), c (cylinder) or t (triangle)\n"
              "dla: f.dla: there is no seed particle, so no glider can ever join; add one, as in \"seed 0 0 0\"\n");
}

// A run whose rules all exist but none fires warns at the end, saying why; still status 0.
TEST(RunWarnings, NoRuleFiredLeavesAnEmptyScene) {
    scratch_dir dir;
    writeAll(dir / "f.dla", "randomize 2 do 5 seed 0 0 0 rule 2 s 0.5 0 a");
    const auto r = runProgram(DLA_BINARY, {"f.dla"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expectedConsole(5));
    const auto lines = splitLines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_NE(lines[0].find("never fires"), std::string::npos);
    EXPECT_EQ(lines[1], "dla: warning: the scene \"output.pov\" holds no primitive, so it renders as plain background:"
                        " no rule fired for gliders touching 1 particles (see the warnings above); give a rule of"
                        " type s, c or t for those");
}

}  // namespace
