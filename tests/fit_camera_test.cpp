// scripts/render --fit (scripts/fit-camera) through POV-Ray: a large cluster that the scene's
// own camera sits inside comes out whole, a long one fills the picture on its limiting side, and
// spheres stay round at any aspect ratio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "render_check.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::writeAll;

const std::string render_script = std::string(DLA_SOURCE_DIR) + "/scripts/render";

bool toolsAvailable() {
    if (dla::povrayPath().empty() || std::system("python3 -c '' 2>/dev/null") != 0) {
        if (std::getenv("DLA_REQUIRE_POVRAY") != nullptr) ADD_FAILURE() << "povray or python3 is missing";
        return false;
    }
    return true;
}

// An 8-bit binary PPM: where the pixels differ from the background colour.
struct image {
    long width = 0, height = 0;
    std::string pixels;  // 3 bytes a pixel
    bool read(const std::string& path) {
        const std::string data = readAll(path);
        long fields[3] = {0, 0, 0};
        const size_t start = dla::render_detail::ppmHeader(data, fields);
        if (start == 0 || fields[2] != 255) return false;
        width = fields[0], height = fields[1];
        pixels = data.substr(start);
        return pixels.size() == static_cast<size_t>(3 * width * height);
    }
    bool isForeground(long x, long y, unsigned char bg) const {
        for (int c = 0; c < 3; ++c)
            if (static_cast<unsigned char>(pixels[static_cast<size_t>(3 * (y * width + x) + c)]) != bg) return true;
        return false;
    }
    // The box around the foreground, and whether any of it lies in the outermost pixels.
    struct box {
        long count = 0, left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
        long on_frame = 0;
    };
    box foreground(unsigned char bg) const {
        box b;
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x) {
                if (!isForeground(x, y, bg)) continue;
                ++b.count;
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
                b.on_frame += x == 0 || y == 0 || x == width - 1 || y == height - 1;
            }
        return b;
    }
};

// 1,000 particles, about 25 across: the scene's camera at (0, 0, -4) is inside the cluster, so
// its own picture is spheres cut at its edges. Fitted, the whole cluster is in the picture
// with background all round it, at a wide and at a tall size; the scene is not touched.
TEST(FitCamera, FramesALargeClusterWhole) {
    if (!toolsAvailable()) GTEST_SKIP() << "povray or python3 is missing";
    scratch_dir dir;
    fs::create_directory(dir / "a folder");
    writeAll(dir / "a folder" / "big.dla",
             "randomize 2 do 1000 seed 0 0 0 velocity 1.5 camera 0 0 -4 focus 0 0 0 light 10 30 -40\n"
             "rule 1 s 0.5 0 pigment{color_Red} outfile big_scene.pov\n");
    const auto run = runProgram(DLA_BINARY, {"-q", "big.dla"}, dir / "a folder");
    ASSERT_EQ(run.status, 0) << run.err;
    fs::rename(dir / "a folder" / "big_scene.pov", dir / "a folder" / "big scene.pov");
    const std::string scene = (dir / "a folder" / "big scene.pov").string();
    const std::string before = readAll(scene);

    const struct {
        const char* size;
        bool fit;
    } renders[] = {{"120x90", false}, {"160x60", true}, {"60x120", true}};
    for (const auto& r : renders) {
        const std::string out = (dir / "a folder" / "out image.ppm").string();
        std::vector<std::string> args = {"-s", r.size, "-a", "0", "-o", out, scene};
        if (r.fit) args.insert(args.begin(), "--fit");
        const auto rendered = runProgram(render_script, args, dir.path);
        ASSERT_EQ(rendered.status, 0) << rendered.err;
        EXPECT_EQ(rendered.out + rendered.err, "");
        image picture;
        ASSERT_TRUE(picture.read(out)) << r.size;
        const image::box b = picture.foreground(255);  // the background is White
        if (!r.fit) {
            EXPECT_GT(b.on_frame, 0) << "the scene's own camera should show a clipped cluster";
            continue;
        }
        EXPECT_GT(b.count, picture.width * picture.height / 20) << r.size;
        EXPECT_EQ(b.on_frame, 0) << r.size;
        // Framed, not lost in the middle: it reaches near two opposite edges.
        const bool fills_width = b.left <= picture.width / 8 && b.right >= picture.width * 7 / 8;
        const bool fills_height = b.top <= picture.height / 8 && b.bottom >= picture.height * 7 / 8;
        EXPECT_TRUE(fills_width || fills_height) << r.size << ": " << b.left << "-" << b.right << ", " << b.top << "-" << b.bottom;
    }
    EXPECT_EQ(readAll(scene), before);
}

// One sphere in a 2:1 picture: fitted, its width equals its height within 2 %; the scene's own
// camera (POV-Ray's default 4:3 right vector) stretches it by about half.
TEST(FitCamera, SpheresStayRoundAtAnyAspectRatio) {
    if (!toolsAvailable()) GTEST_SKIP() << "povray or python3 is missing";
    scratch_dir dir;
    writeAll(dir / "one.pov",
             "#include \"colors.inc\"\n"
             "camera { location <0, 0, -10> look_at <0, 0, 0> }\n"
             "background { color White }\n"
             "light_source { <10, 10, -10> color White }\n"
             "sphere { <2, 1, 0>, 1 pigment { color Red } finish { ambient 1 } }\n");
    for (bool fit : {true, false}) {
        const std::string out = (dir / "one.ppm").string();
        std::vector<std::string> args = {"-s", "400x200", "-a", "0", "-o", out, "one.pov"};
        if (fit) args.insert(args.begin(), "--fit");
        const auto rendered = runProgram(render_script, args, dir.path);
        ASSERT_EQ(rendered.status, 0) << rendered.err;
        image picture;
        ASSERT_TRUE(picture.read(out));
        const image::box b = picture.foreground(255);
        const double w = static_cast<double>(b.right - b.left + 1), h = static_cast<double>(b.bottom - b.top + 1);
        if (fit) {
            EXPECT_NEAR(w / h, 1.0, 0.02) << w << " x " << h;
            EXPECT_GT(h, 100) << "the sphere should fill much of the picture";
            EXPECT_EQ(b.on_frame, 0);
        } else {
            EXPECT_GT(w / h, 1.4) << w << " x " << h;  // 2 / (4 / 3), and the perspective off centre
        }
    }
}

// A long row of spheres seen at a slant, 320x160: fitted, it reaches within 3 % of the picture's
// edges on its limiting side (the width) and is centred there, with nothing cut, and the camera
// looks the way the scene's did. Framing the box around it instead left a third of the width
// empty.
TEST(FitCamera, FramesTightlyOnTheLimitingSide) {
    if (!toolsAvailable()) GTEST_SKIP() << "povray or python3 is missing";
    scratch_dir dir;
    std::string scene =
        "#include \"colors.inc\"\n"
        "camera { location <30, 20, -40> look_at <0, 0, 0> }\n"
        "background { color White }\n"
        "light_source { <10, 30, -40> color White }\n";
    for (int i = 0; i < 200; ++i) {
        const double t = i / 199.0;
        char line[160];
        std::snprintf(line, sizeof line, "sphere { <%g, %g, %g>, 0.5 pigment { color Red } finish { ambient 1 } }\n",
                      -30 + 60 * t, -3 + 6 * t * t, -10 + 20 * t);
        scene += line;
    }
    writeAll(dir / "row.pov", scene);
    const auto rendered = runProgram(render_script, {"--fit", "-s", "320x160", "-a", "0", "-o", "row.ppm", "row.pov"}, dir.path);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    image picture;
    ASSERT_TRUE(picture.read((dir / "row.ppm").string()));
    const image::box b = picture.foreground(255);
    EXPECT_EQ(b.on_frame, 0);
    EXPECT_LE(b.left, 320 * 3 / 100) << b.left;
    EXPECT_GE(b.right, 320 - 1 - 320 * 3 / 100) << b.right;
    EXPECT_LE(std::abs((b.left) - (319 - b.right)), 2) << b.left << " " << b.right;

    // The direction kept: the fitted camera's look_at minus its location is along (-30, -20, 40).
    const auto fitted = runProgram("/usr/bin/env", {"python3", std::string(DLA_SOURCE_DIR) + "/scripts/fit-camera",
                                                    "row.pov", "fitted.pov", "320", "160"}, dir.path);
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    const std::string text = readAll(dir / "fitted.pov");
    double l[3], a[3];
    const size_t at = text.find("camera { location <");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(text.c_str() + at, "camera { location <%lf, %lf, %lf> right x*320/160 up y look_at <%lf, %lf, %lf>",
                          &l[0], &l[1], &l[2], &a[0], &a[1], &a[2]), 6) << text.substr(at, 200);
    const double d[3] = {a[0] - l[0], a[1] - l[1], a[2] - l[2]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double want[3] = {-30 / std::sqrt(2900.0), -20 / std::sqrt(2900.0), 40 / std::sqrt(2900.0)};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i] / length, want[i], 1e-6) << i;
}

// What cannot be framed is said, with a status, and no image is written.
TEST(FitCamera, NothingToFrameIsRefused) {
    if (!toolsAvailable()) GTEST_SKIP() << "povray or python3 is missing";
    scratch_dir dir;
    writeAll(dir / "empty.pov",
             "#include \"colors.inc\"\n"
             "camera { location <0, 0, -10> look_at <0, 0, 0> }\n"
             "background { color White }\n"
             "light_source { <10, 10, -10> color White }\n");
    const auto r = runProgram(render_script, {"--fit", "empty.pov"}, dir.path);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("draws nothing to frame"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "empty.png"));
}

}  // namespace
