// The warning of releases beyond the kill distance: the condition at its edge, once from the
// glider where it starts, and whole runs with the statistics: default.dla at 5,000 particles
// warns (and its summary repeats it), examples/classic.dla does not (and its summary gives the
// dimensions), and a run without --stats says nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "release_warning.h"
#include "test_support.h"

namespace dla {
namespace {

namespace fs = std::filesystem;
using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::splitLines;
using dla_test::writeAll;

walk_params offsets(float release, float kill, int32_t gliders = 1000) {
    walk_params p;
    p.release_offset = release;
    p.kill_offset = kill;
    p.num_particles = gliders;
    return p;
}

// R = max_rad + releaseoffset; beyond once R (sqrt 2 - 1) > killoffset: with 2 and 2, R > 4.83.
TEST(ReleaseWarning, ConditionAtItsEdge) {
    const walk_params d = offsets(2, 2);
    EXPECT_FALSE(releasesBeyondKill(0, d));
    EXPECT_FALSE(releasesBeyondKill(2, d)) << "R 4: reaches 5.66, killed beyond 6";
    EXPECT_TRUE(releasesBeyondKill(3, d)) << "R 5: reaches 7.07, killed beyond 7";
    const walk_params classic = offsets(5, 100);
    EXPECT_FALSE(releasesBeyondKill(236, classic)) << "R 241: reaches 340.8, killed beyond 341";
    EXPECT_TRUE(releasesBeyondKill(237, classic));
    EXPECT_NEAR(radiusReleasesStayWithin(classic), 236.42, 0.01);
}

std::string readBack(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
}

// Joins at distance 1, 2, 3, 4: the radius reaches 3 at the third, so the fourth glider is the
// first released beyond; said once, not again at the fourth join; before runs first.
TEST(ReleaseWarning, OnceFromTheGliderWhereItStarts) {
    std::FILE* to = std::tmpfile();
    ASSERT_NE(to, nullptr);
    messages say(to, "run.dla");
    int before = 0;
    release_warning w(say, offsets(2, 2), [&] { ++before; });
    w.begin();
    LList<particle> none;
    walk_counters totals;
    for (int i = 1; i <= 4; ++i) {
        w.joined(i, particle(static_cast<float>(i), 0, 0), none, totals);
        EXPECT_EQ(w.fired(), i >= 3) << i;
    }
    const std::vector<std::string> lines = splitLines(readBack(to));
    std::fclose(to);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("dla: warning: from glider 4 on, release points lie beyond the kill distance (they reach "
                             "7.07107 from the origin, and a glider beyond 7 is killed)",
                             0),
              0u)
        << lines[0];
    EXPECT_NE(lines[0].find("killoffset 2 keeps radii up to 2 clear"), std::string::npos) << lines[0];
    EXPECT_EQ(before, 1);
    ASSERT_EQ(say.warnings().size(), 1u);
    EXPECT_EQ(say.warnings()[0], "releases beyond the kill distance from glider 4");

    // Releases beyond from the start: the first glider; none after the last glider.
    std::FILE* quiet = std::tmpfile();
    messages other(quiet, "run.dla");
    release_warning first(other, offsets(20, 2));
    first.begin();
    EXPECT_TRUE(first.fired());
    release_warning last(other, offsets(2, 2, 3));
    for (int i = 1; i <= 3; ++i) last.joined(i, particle(static_cast<float>(i), 0, 0), none, totals);
    EXPECT_FALSE(last.fired()) << "the third join raises the radius, but no glider follows";
    std::fclose(quiet);
}

TEST(ReleaseWarningRun, DefaultWarnsClassicDoesNot) {
    scratch_dir dir;
    const fs::path source = DLA_SOURCE_DIR;
    writeAll(dir / "default.dla", readAll(source / "default.dla"));
    writeAll(dir / "classic.dla", readAll(source / "examples" / "classic.dla"));

    auto r = runProgram(DLA_BINARY, {"-q", "--summary", "--stats", "--set", "do=5000", "default.dla"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\ndla: 1 warning (see above): releases beyond the kill distance from glider 21\n"),
              std::string::npos)
        << r.err;
    int warnings = 0;
    for (const std::string& line : splitLines(r.err))
        if (line.rfind("dla: warning: ", 0) == 0) {
            ++warnings;
            EXPECT_NE(line.find("release points lie beyond the kill distance"), std::string::npos) << line;
            EXPECT_NE(line.find("killoffset above"), std::string::npos) << line;
        }
    EXPECT_EQ(warnings, 1) << r.err;

    r = runProgram(DLA_BINARY, {"-q", "--set", "do=5000", "default.dla"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "a picture's run is left alone";

    // The closing summary gives the dimensions with their errors and the range.
    r = runProgram(DLA_BINARY, {"-q", "--summary", "--stats", "classic.dla"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("dla: stats: particles 3001"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; fractal dimension 2.43 +- 0.19 (mass-radius, r 3.586 to 17.06), 2.539 +- 0.13 from Rg(N)\n"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace dla
