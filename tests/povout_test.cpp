/*
 * Checks the scene writer povout against exact expected text, both in memory and in real files. A
 * test normally calls setup() with the camera, light and styles, then draws primitives or calls
 * begin(), and compares what was written. The shared points, style strings and expected header tie
 * the tests together, so changing one of them changes many expected scenes. Other tests cover
 * number formatting, file modes, targets that cannot be opened, failed writes, and cylinders that
 * are left out.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "povout.h"
#include "test_support.h"

namespace dla {
namespace {

using dla_test::readAll;
using dla_test::writeAll;

// GoogleTest builds a new fixture object for each test, so every test has its own dir_ and file
// names may repeat between tests.
class PovoutTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return (dir_ / name).string(); }

    dla_test::scratch_dir dir_;
};

// Arrays rather than string literals, because a literal cannot be passed to a parameter of type
// char* while these can.
char white[] = "color White";
char white_pigment[] = "pigment { color White }";
char empty[] = "";

const particle origin(0, 0, 0);
const particle ten(10, 10, 10);

// The header that setup(ten, origin, ten, white, white) leads to: camera place, point looked at,
// light place, light style, background style. Tests wrap it in std::string before appending, since
// two char pointers cannot be added.
const char* const header =
    "#include \"colors.inc\"\n"
    "camera { location <10, 10, 10> look_at <0, 0, 0> }\n"
    "background { color White }\n"
    "light_source { <10, 10, 10> color White }\n";

TEST_F(PovoutTest, WritesTheSampleSceneByteForByte) {
    const std::string file = path("sample.pov");
    {
        // The inner block destroys the writer before the file is read back, so the comparison sees
        // the finished file.
        povout scene(file.c_str());
        ASSERT_TRUE(scene.isOpen());
        scene.setup(ten, origin, ten, white, white);
        const particle a(1.25f, -0.5f, 0.1f), b(0.5f, 0, 0), c(1, 1, 1.0f / 3.0f);
        scene.sphere(a, 0.5f, white_pigment);
        scene.cylinder(a, b, 0.1f, white_pigment);
        // A triangle is expected as a polygon of four points, the first one repeated at the end to
        // close the outline.
        scene.triangle(a, b, c, white_pigment);
    }
    EXPECT_EQ(readAll(file),
              std::string(header) +
                  "sphere { <1.25, -0.5, 0.1>, 0.5 pigment { color White } }\n"
                  "cylinder { <1.25, -0.5, 0.1>, <0.5, 0, 0>, 0.1 pigment { color White } }\n"
                  "polygon { 4, <1.25, -0.5, 0.1>, <0.5, 0, 0>, <1, 1, 0.333333>, "
                  "<1.25, -0.5, 0.1> pigment { color White } }\n");
}

// The scene in memory holds the bytes the file gets: the header at the first primitive (or at
// begin() when nothing was drawn), the lines, a degenerate cylinder left out and counted.
TEST(PovoutInMemory, HoldsTheBytesOfTheFile) {
    povout scene;
    EXPECT_TRUE(scene.isOpen());
    scene.setup(ten, origin, ten, white, white);
    // setup() only stores its values: no text exists and begun() stays false until something is
    // drawn or begin() is called.
    EXPECT_EQ(scene.text(), "");
    EXPECT_FALSE(scene.begun());
    const particle a(1.25f, -0.5f, 0.1f), b(0.5f, 0, 0), c(1, 1, 1.0f / 3.0f);
    scene.sphere(a, 0.5f, white_pigment);
    // Both ends are the same point, so this call must add no line. It counts in skippedCylinders()
    // and not in cylinders(), which is why the three totals below add up to 3 and not 4.
    scene.cylinder(a, a, 0.1f, white_pigment);
    scene.cylinder(a, b, 0.1f, white_pigment);
    scene.triangle(a, b, c, white_pigment);
    // The sphere has already brought out the header, so this call must not add a second one.
    scene.begin();
    const std::string expected = std::string(header) +
                                 "sphere { <1.25, -0.5, 0.1>, 0.5 pigment { color White } }\n"
                                 "cylinder { <1.25, -0.5, 0.1>, <0.5, 0, 0>, 0.1 pigment { color White } }\n"
                                 "polygon { 4, <1.25, -0.5, 0.1>, <0.5, 0, 0>, <1, 1, 0.333333>, "
                                 "<1.25, -0.5, 0.1> pigment { color White } }\n";
    EXPECT_EQ(scene.text(), expected);
    EXPECT_EQ(scene.bytesWritten(), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(scene.skippedCylinders(), 1);
    EXPECT_EQ(scene.spheres() + scene.cylinders() + scene.triangles(), 3);

    povout nothing;
    nothing.setup(ten, origin, ten, white, white);
    nothing.begin();
    // A repeated begin() must leave the text unchanged, with the header present once.
    nothing.begin();
    EXPECT_EQ(nothing.text(), header);
}

// The light's style comes first among the arguments, the background's line first in the file.
TEST_F(PovoutTest, HeaderPutsBackgroundBeforeLightAndKeepsStylesAsGiven) {
    const std::string file = path("header.pov");
    // The two spaces before "shadowless" are deliberate: they must reach the file without being
    // collapsed.
    char light_style[] = "color rgb <1, 0.5, 0>  shadowless";
    char bg_style[] = "color Blue";
    {
        povout scene(file.c_str());
        // The values also exercise number formatting inside the header: 1e6f becomes 1e+06 and
        // -0.0f keeps its sign as -0.
        scene.setup(particle(-1.5f, 2, 1e6f), particle(0, -0.0f, 3), particle(7, 8, 9), light_style,
                    bg_style);
        scene.begin();
    }
    EXPECT_EQ(readAll(file),
              "#include \"colors.inc\"\n"
              "camera { location <-1.5, 2, 1e+06> look_at <0, -0, 3> }\n"
              "background { color Blue }\n"
              "light_source { <7, 8, 9> color rgb <1, 0.5, 0>  shadowless }\n");
}

// The separators on both sides of a style are written even when the style is empty, hence the two
// spaces before each closing brace.
TEST_F(PovoutTest, EmptyStylesLeaveTwoSpaces) {
    const std::string file = path("empty.pov");
    {
        povout scene(file.c_str());
        scene.setup(ten, origin, ten, empty, empty);
        scene.sphere(origin, 1, empty);
        // A radius of 0 does not cause a skip; the ends are 1 apart, so the line is written.
        scene.cylinder(origin, particle(1, 0, 0), 0, empty);
        scene.triangle(origin, particle(1, 0, 0), particle(0, 1, 0), empty);
    }
    EXPECT_EQ(readAll(file),
              "#include \"colors.inc\"\n"
              "camera { location <10, 10, 10> look_at <0, 0, 0> }\n"
              "background {  }\n"
              "light_source { <10, 10, 10>  }\n"
              "sphere { <0, 0, 0>, 1  }\n"
              "cylinder { <0, 0, 0>, <1, 0, 0>, 0  }\n"
              "polygon { 4, <0, 0, 0>, <1, 0, 0>, <0, 1, 0>, <0, 0, 0>  }\n");
}

struct number_case {
    float value;
    const char* text;
};

// The expected texts match printf's %g, except that infinities and NaN are spelled out in words
// and NaN keeps its sign.
TEST(PovoutNumber, FormatsLikeGeneralNotationWithSixDigits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const number_case cases[] = {
        {10.0f, "10"},
        {2.0f, "2"},
        {-10.0f, "-10"},
        {0.5f, "0.5"},
        {0.05f, "0.05"},
        {6.28f, "6.28"},
        {1.0f / 3.0f, "0.333333"},
        {12.3456789f, "12.3457"},
        {100000.0f, "100000"},
        {999999.0f, "999999"},
        {999999.5f, "1e+06"},  // rounds up into the next decade, so the exponent form
        {1000000.0f, "1e+06"},
        {1234567.0f, "1.23457e+06"},
        {1234565.0f, "1.23456e+06"},  // an exact tie goes to the even digit
        {1234575.0f, "1.23458e+06"},
        {123456.5f, "123456"},  // a tie in the fixed form as well
        {0.0001f, "0.0001"},    // just below 0.0001, rounds back to it
        {0.00001f, "1e-05"},
        {0.000123456789f, "0.000123457"},
        {-0.00001f, "-1e-05"},
        {1e38f, "1e+38"},
        {FLT_MAX, "3.40282e+38"},
        {-FLT_MAX, "-3.40282e+38"},
        {FLT_MIN, "1.17549e-38"},
        {std::numeric_limits<float>::denorm_min(), "1.4013e-45"},
        {-std::numeric_limits<float>::denorm_min(), "-1.4013e-45"},
        {0.0f, "0"},
        {-0.0f, "-0"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
        {nan, "NaN"},
        {std::copysign(nan, -1.0f), "-NaN"},
    };
    for (const number_case& c : cases) {
        EXPECT_EQ(formatNumber(c.value), c.text) << "for " << static_cast<double>(c.value);
        // Starting from "<" proves that appendNumber adds to the string instead of replacing it.
        std::string line = "<";
        appendNumber(line, c.value);
        EXPECT_EQ(line, std::string("<") + c.text);
    }
}

// The file is read while the writer is still open, so a line held back in a buffer inside the
// process would fail here.
TEST_F(PovoutTest, EachLineIsInTheFileOnceItsCallReturns) {
    const std::string file = path("flush.pov");
    povout scene(file.c_str());
    scene.setup(ten, origin, ten, white, white);
    EXPECT_EQ(readAll(file), "") << "nothing before the run begins";
    scene.begin();
    EXPECT_EQ(readAll(file), header);
    scene.sphere(particle(1, 2, 3), 0.25f, white_pigment);
    EXPECT_EQ(readAll(file), std::string(header) + "sphere { <1, 2, 3>, 0.25 pigment { color White } }\n");
}

TEST_F(PovoutTest, ReplacesAnExistingFileAndKeepsItsMode) {
    const std::string file = path("old.pov");
    writeAll(file, "an old scene that is much longer than the header of the new one\n"
                   "and has a second line as well, and a third\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    {
        povout scene(file.c_str());
        ASSERT_TRUE(scene.isOpen());
        scene.setup(ten, origin, ten, white, white);
        // Constructing the writer and calling setup() must not empty an existing file; only
        // begin() replaces the contents.
        EXPECT_NE(readAll(file), "") << "the old scene stays until the run begins";
        scene.begin();
    }
    EXPECT_EQ(readAll(file), header);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(PovoutTest, NewFileGets0664LessTheUmask) {
    const mode_t umasks[] = {0, 0022, 0027, 0077, 0777};
    for (mode_t mask : umasks) {
        // The mask appears in decimal in the name, so 0022 gives mode18.pov, and each mask gets a
        // file that does not exist yet.
        const std::string file = path(("mode" + std::to_string(mask) + ".pov").c_str());
        // The umask belongs to the whole process, so it is put back right after the block;
        // otherwise later files and tests would inherit it.
        const mode_t previous = ::umask(mask);
        {
            povout scene(file.c_str());
            scene.begin();
        }
        ::umask(previous);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // For mask 0027 this expects 0664 & ~0027 = 0640.
        EXPECT_EQ(st.st_mode & 07777, 0664u & ~mask) << "umask " << mask;
    }
}

TEST_F(PovoutTest, FileThatCannotBeOpenedWritesNothing) {
    const std::string missing = path("no/such/folder/out.pov");
    const std::string folder = path("a_folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // One path fails because its parent folders do not exist, the other because it names an
    // existing folder.
    const struct {
        std::string name;
        int error;
    } cases[] = {{missing, ENOENT}, {folder, EISDIR}};
    for (const auto& c : cases) {
        povout scene(c.name.c_str());
        EXPECT_FALSE(scene.isOpen());
        // A folder gets its own wording; other errors use the system's text for the errno value.
        EXPECT_EQ(scene.openError(), c.error == EISDIR ? "it is a folder" : std::strerror(c.error));
        // With no open file, setup and every drawing call must return quietly, including the
        // degenerate cylinder.
        scene.setup(ten, origin, ten, white, white);
        scene.sphere(origin, 1, white);
        scene.cylinder(origin, ten, 1, white);
        scene.cylinder(origin, origin, 1, white);
        scene.triangle(origin, ten, particle(1, 0, 0), white);
    }
    // The writer must not create missing parent folders.
    EXPECT_FALSE(std::filesystem::exists(path("no")));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(PovoutTest, ReadOnlyFileKeepsItsContents) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    const std::string file = path("readonly.pov");
    writeAll(file, "keep me\n");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    {
        povout scene(file.c_str());
        EXPECT_FALSE(scene.isOpen());
        EXPECT_EQ(scene.openError(), std::strerror(EACCES));
        scene.setup(ten, origin, ten, white, white);
    }
    EXPECT_EQ(readAll(file), "keep me\n");
}

TEST_F(PovoutTest, WriteFailureThrowsWithTheReasonAndStopsTheOutput) {
    // /dev/full can be opened normally but fails each write with ENOSPC, so the error appears at
    // the first output and not at opening.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    povout scene("/dev/full");
    ASSERT_TRUE(scene.isOpen());
    try {
        scene.setup(ten, origin, ten, white, white);
        scene.begin();
        // Reached only if begin() returned normally.
        FAIL() << "no scene_write_error";
    } catch (const scene_write_error& e) {
        EXPECT_STREQ(e.what(), std::strerror(ENOSPC));
    }
    // Once a write has failed, later output is dropped rather than thrown again.
    EXPECT_NO_THROW(scene.sphere(origin, 1, white));
    EXPECT_NO_THROW(scene.triangle(origin, ten, particle(1, 0, 0), white));
}

// A line that only partly fits is taken back, so the file ends on a complete line. The file
// size limit makes the write stop part way; it is set in a child so that the test process
// keeps its own limit.
TEST_F(PovoutTest, LineCutShortByAFailedWriteIsTakenBack) {
    const std::string file = path("limited.pov");
    // Room for the whole header plus 10 bytes, so the sphere line is cut after its tenth byte.
    const rlim_t limit = std::strlen(header) + 10;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // SIGXFSZ is ignored because its default action would kill the child before write could return
    // EFBIG.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl {};
        ::getrlimit(RLIMIT_FSIZE, &rl);
        // Only the soft limit is lowered and the hard one keeps its value, which needs no
        // privilege.
        rl.rlim_cur = limit;
        // Exit codes tell the parent what happened: 0 the expected error, 1 no exception, 2
        // another reason, 3 the limit could not be set. _exit runs no destructors, so the child
        // does not tear down the fixture the parent still uses.
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(3);
        povout scene(file.c_str());
        scene.setup(ten, origin, ten, white, white);
        try {
            // The handler leaves through _exit without destroying the scene, so the partial line
            // must already be gone when the exception is thrown.
            scene.sphere(origin, 1, white_pigment);
        } catch (const scene_write_error& e) {
            ::_exit(std::strcmp(e.what(), std::strerror(EFBIG)) == 0 ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Rules out a child ended by a signal, whose exit status would have no meaning.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readAll(file), header);
}

// setup() is never called here, and the expected file accordingly holds no header.
TEST_F(PovoutTest, CylinderThatPovRayWouldReadAsOnePointIsSkippedAndCounted) {
    const std::string file = path("cylinders.pov");
    const float one_up = std::nextafter(1.0f, 2.0f);  // differs from 1 but is written 1
    {
        povout scene(file.c_str());
        scene.cylinder(particle(1, 2, 3), particle(1, 2, 3), 0.5f, white);
        // The floats differ, but both are written as 1 with six digits, so the two ends would read
        // as the same point.
        scene.cylinder(particle(1, 2, 3), particle(one_up, 2, 3), 0.5f, white);
        // Here the texts differ, "0" against "-0", yet the numbers are equal, so comparing the
        // written text alone would miss this case.
        scene.cylinder(particle(0, 0, 0), particle(-0.0f, 0, -0.0f), 0.5f, white);
        scene.cylinder(particle(0, 0, 0), particle(1e-11f, 0, 0), 0.5f, white);  // too short for POV-Ray
        EXPECT_EQ(scene.skippedCylinders(), 4);
        scene.cylinder(particle(0, 0, 0), particle(1e-10f, 0, 0), 0.5f, white);  // long enough
        scene.cylinder(particle(1, 2, 3), particle(1, 2, 3.5f), 0.5f, white);
        // Still 4: the last two cylinders were written, and lengths 1e-11 and 1e-10 fall on either
        // side of the cut-off.
        EXPECT_EQ(scene.skippedCylinders(), 4);
    }
    EXPECT_EQ(readAll(file),
              "cylinder { <0, 0, 0>, <1e-10, 0, 0>, 0.5 color White }\n"
              "cylinder { <1, 2, 3>, <1, 2, 3.5>, 0.5 color White }\n");
}

}  // namespace
}  // namespace dla
