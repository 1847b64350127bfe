// The progress line: its text, and whole runs under a pseudo-terminal and without one.
#include "progress.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace dla {
namespace {

using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::writeAll;

TEST(Progress, ClockTimes) {
    EXPECT_EQ(clockTime(0), "0:00");
    EXPECT_EQ(clockTime(-3), "0:00");
    EXPECT_EQ(clockTime(7.4), "0:07");
    EXPECT_EQ(clockTime(59.6), "1:00");
    EXPECT_EQ(clockTime(754), "12:34");
    EXPECT_EQ(clockTime(3723), "1:02:03");
    EXPECT_EQ(clockTime(100 * 3600), "100:00:00");
}

TEST(Progress, LineText) {
    EXPECT_EQ(progressText(5123, 20000, 412.4, 3.2, 41), "dla: 5123 of 20000 gliders (25%), 412/s, 0:03 so far, about 0:41 left");
    EXPECT_EQ(progressText(12, 100, 30, 0.4, -1), "dla: 12 of 100 gliders (12%), 30/s, 0:00 so far, estimating the time left");
    // Never wider than the line it is drawn on, even with the largest counts.
    EXPECT_LE(progressText(2147483647, 2147483647, 1e12, 1e9, 1e9).size(), progress_width);
}

// About two seconds of a quiet run on one thread, long enough for several redraws (on every
// core it can end within a redraw or two).
const char* const slow_file = "randomize 1 do 6000 seed 0 0 0 rule 1 s 0.5 0 x";

// Runs command under a pseudo-terminal (util-linux script), its stdin, stdout and stderr all on it;
// returns what the terminal received.
dla_test::program_result onTerminal(const std::string& command, const scratch_dir& dir) {
    return runProgram("/usr/bin/script", {"-qfec", command, "/dev/null"}, dir.path);
}

TEST(Progress, OnATerminalTheLineIsRedrawnAndCleared) {
    scratch_dir dir, plain;
    writeAll(dir / "slow.dla", slow_file);
    writeAll(plain / "slow.dla", slow_file);
    const auto r = onTerminal(std::string("'") + DLA_BINARY + "' -q -j 1 slow.dla", dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Redrawn in place: each drawing starts with a carriage return and none ends a line.
    const std::string draw = "\rdla: ";
    size_t draws = 0;
    for (size_t at = r.out.find(draw); at != std::string::npos; at = r.out.find(draw, at + 1)) {
        if (r.out.compare(at, draw.size() + 20, draw + "6000 gliders joined ") == 0) break;  // the summary
        ++draws;
        const size_t end = r.out.find_first_of("\r\n", at + 1);
        ASSERT_NE(end, std::string::npos);
        const std::string line = r.out.substr(at + 1, end - at - 1);
        EXPECT_NE(line.find(" of 6000 gliders ("), std::string::npos) << line;
        EXPECT_EQ(r.out[end], '\r') << line;
        EXPECT_LE(line.size(), progress_width);
    }
    EXPECT_GE(draws, 2u) << r.out;
    // Then the line is blanked and the summary follows; no count line reached the terminal.
    EXPECT_NE(r.out.find(std::string("\r") + std::string(10, ' ')), std::string::npos);
    EXPECT_NE(r.out.find("dla: 6000 gliders joined in "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Parse complete."), std::string::npos);
    EXPECT_EQ(r.out.find("\n1\r\n"), std::string::npos);

    // The scene is the one a run without a terminal writes, and that run prints nothing on
    // stderr: no progress, no summary.
    const auto p = runProgram(DLA_BINARY, {"-q", "slow.dla"}, plain.path);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(readAll(dir / "output.pov"), readAll(plain / "output.pov"));
}

// With the count lines on the same terminal, a line redrawn in place would run into them:
// they scroll as they always did, and the summary follows them.
TEST(Progress, NoLineWhenTheCountLinesShareTheTerminal) {
    scratch_dir dir;
    writeAll(dir / "slow.dla", slow_file);
    const auto r = onTerminal(std::string("'") + DLA_BINARY + "' slow.dla", dir);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("gliders ("), std::string::npos);
    EXPECT_NE(r.out.find("\r\n5999\r\n6000\r\ndla: 6000 gliders joined in "), std::string::npos);
    // Redirected, the count lines leave the terminal to the progress line.
    const auto redirected = onTerminal(std::string("'") + DLA_BINARY + "' slow.dla > counts.txt", dir);
    EXPECT_NE(redirected.out.find("\rdla: "), std::string::npos);
    EXPECT_EQ(readAll(dir / "counts.txt"), dla_test::expectedConsole(6000));
}

}  // namespace
}  // namespace dla
