// A run stopped by a signal says how far it got, with a summary or without, on a terminal or
// off one, and ends as the signal would have ended it.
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
    for (const char* option : {"--summary", "-q"}) {
        SCOPED_TRACE(option);
        scratch_dir dir;
        writeAll(dir / "long.dla", "randomize 5 do 2000000 seed 0 0 0 rule 1 s 0.5 0 pigment{color_Red}");
        // -q alone shows no summary off a terminal, but the stop is still told.
        std::vector<std::string> args = {option, "long.dla"};
        auto run = dla_test::startProgram(DLA_BINARY, args, dir.path);
        dla_test::waitForBytes(dir / "output.pov", 20000);
        ::kill(run.pid, SIGINT);
        const auto r = run.finish();
        EXPECT_EQ(r.status, 130);
        // One line, and the count it names is that of the gliders drawn and counted.
        const std::string head = "dla: stopped after ", tail = " of 2000000 gliders; \"output.pov\" holds only complete lines, and renders\n";
        ASSERT_EQ(r.err.rfind(head, 0), 0u) << r.err;
        ASSERT_GT(r.err.size(), head.size() + tail.size());
        EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
        const long stopped = std::stol(r.err.substr(head.size()));
        const std::string scene = readAll(dir / "output.pov");
        ASSERT_EQ(scene.back(), '\n');
        const auto lines = splitLines(scene);
        for (size_t i = 4; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("sphere { <", 0), 0u) << lines[i];
        EXPECT_EQ(static_cast<long>(lines.size()) - 4, stopped);
        if (std::string(option) == "-q")
            EXPECT_EQ(r.out, "");
        else
            EXPECT_EQ(r.out, dla_test::expectedConsole(static_cast<int>(stopped)));
    }
}

}  // namespace
}  // namespace dla
