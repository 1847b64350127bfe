// A run stopped by a signal says how far it got, when it shows a summary, and ends as the
// signal would have ended it.
#include "stop_signal.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "test_support.h"

namespace dla {
namespace {

using dla_test::readAll;
using dla_test::scratch_dir;
using dla_test::splitLines;
using dla_test::writeAll;

TEST(StopSignal, StoppedAfterLineThenTheSignalsStatus) {
    for (const char* quiet : {"--summary", "-q"}) {
        SCOPED_TRACE(quiet);
        scratch_dir dir;
        writeAll(dir / "long.dla", "randomize 5 do 2000000 seed 0 0 0 rule 1 s 0.5 0 pigment{color_Red}");
        // -q alone shows no summary off a terminal; --summary with -q does.
        std::vector<std::string> args = {"--summary", "long.dla"};
        if (std::string(quiet) == "-q") args.insert(args.begin(), "-q");
        auto run = dla_test::startProgram(DLA_BINARY, args, dir.path);
        dla_test::waitForBytes(dir / "output.pov", 20000);
        ::kill(run.pid, SIGINT);
        const auto r = run.finish();
        EXPECT_EQ(r.status, 130);
        // One line, and the count it names is that of the gliders whose lines are complete.
        const std::string head = "dla: stopped after ", tail = " of 2000000 gliders; \"output.pov\" holds only complete lines, and renders\n";
        ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
        ASSERT_GT(r.err.size(), head.size() + tail.size());
        EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
        const long stopped = std::stol(r.err.substr(head.size()));
        const std::string scene = readAll(dir / "output.pov");
        ASSERT_EQ(scene.back(), '\n');
        const auto lines = splitLines(scene);
        for (size_t i = 4; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("sphere { <", 0), 0u) << lines[i];
        // The glider of a count line may have been stopped before it was told of or drawn.
        EXPECT_GE(static_cast<long>(lines.size()) - 4, stopped);
        EXPECT_LE(static_cast<long>(lines.size()) - 4, stopped + 1);
        if (std::string(quiet) == "-q") {
            EXPECT_EQ(r.out, "");
        } else {
            const long counted = static_cast<long>(splitLines(r.out).size()) - 1;
            EXPECT_GE(counted, stopped);
            EXPECT_LE(counted, stopped + 1);
        }
    }
}

}  // namespace
}  // namespace dla
