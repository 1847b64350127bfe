// The standard streams: a program started with any of them closed keeps console text out of the
// scene, and a console that cannot be written stops the run with a message and status 7.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "render_check.h"
#include "std_streams.h"
#include "test_support.h"

namespace {

using dla_test::expectedConsole;
using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::splitLines;
using dla_test::writeAll;

using dla_test::parse_line;

// Every glider draws a sphere; the seed repeated with a cylinder rule leaves cylinders out, so
// that the run ends with a warning on standard error too.
const std::string busy = "randomize 3 do 40 minadja 1 maxadja 3 seed 0 0 0 seed 0 0 0 seed 3 0 0\n"
                         "rule 1 s 0.5 0 pigment{color_Red}\nrule 2 c 0.2 1 2 pigment{color_Blue}\n"
                         "rule 2 s 0.5 0 pigment{color_Green}\n";

struct closed_case {
    const char* name;
    dla_test::run_options options;
};

TEST(ClosedStreams, TheSceneHoldsOnlySceneLinesAndRenders) {
    scratch_dir reference;
    writeAll(reference / "f.dla", busy);
    const auto plain = runProgram(DLA_BINARY, {"f.dla"}, reference.path);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(plain.out, expectedConsole(40));
    ASSERT_NE(plain.err.find("left out"), std::string::npos) << "the file should end with a warning";
    const std::string scene = readAll(reference / "output.pov");

    std::vector<closed_case> cases(4);
    cases[0].name = "stdin", cases[0].options.close_stdin = true;
    cases[1].name = "stdout", cases[1].options.close_stdout = true;
    cases[2].name = "stderr", cases[2].options.close_stderr = true;
    cases[3].name = "all three";
    cases[3].options.close_stdin = cases[3].options.close_stdout = cases[3].options.close_stderr = true;
    for (const closed_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        writeAll(dir / "f.dla", busy);
        const auto r = runProgram(DLA_BINARY, {"f.dla"}, dir.path, c.options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(readAll(dir / "output.pov"), scene);
        // What the open streams got is unchanged.
        EXPECT_EQ(r.out, c.options.close_stdout ? "" : plain.out);
        EXPECT_EQ(r.err, c.options.close_stderr ? "" : plain.err);
    }

    if (dla::povrayPath().empty()) GTEST_SKIP() << "povray is not installed";
    const dla::render_result rendered = dla::renderScene((reference / "output.pov").string(), reference.path.string());
    EXPECT_TRUE(rendered.ok) << rendered.problems;
    EXPECT_FALSE(rendered.blank);
}

TEST(ConsoleFailure, FullDeviceIsRefusedBeforeTheSceneIsOpened) {
    scratch_dir dir;
    writeAll(dir / "f.dla", busy);
    writeAll(dir / "output.pov", "keep me\n");
    // The shell's redirection, as a user types it.
    const std::string command = "cd '" + dir.path.string() + "' && '" DLA_BINARY "' f.dla > /dev/full 2> err.txt";
    const int wstatus = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 7);
    EXPECT_EQ(readAll(dir / "err.txt"),
              "dla: writing to standard output failed: No space left on device; free some space or send the output"
              " elsewhere\n");
    EXPECT_EQ(readAll(dir / "output.pov"), "keep me\n");
}

// An output that is standard output failing there (a full device) is a failed write to standard
// output: status 7, as for the count lines, with one message naming it.
TEST(ConsoleFailure, AnOutputOnAFullStandardOutputGivesItsStatus) {
    scratch_dir dir;
    writeAll(dir / "f.dla", "randomize 2 do 300 seed 0 0 0 rule 1 s 0.5 0 x\n");
    for (const std::string args : {"-q --points - -o x.pov", "-o -", "-o x.pov --stats=/dev/stdout"}) {
        const std::string command = "cd '" + dir.path.string() + "' && '" DLA_BINARY "' " + args + " f.dla > /dev/full 2> err.txt";
        const int wstatus = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 7) << args;
        const std::string err = readAll(dir / "err.txt");
        EXPECT_NE(err.find("to standard output"), std::string::npos) << args << ": " << err;
        EXPECT_NE(err.find("failed: No space left on device; free some space or send the output elsewhere"), std::string::npos)
            << args << ": " << err;
    }
}

// Standard output on a pipe whose reader goes away after a few count lines, with SIGPIPE
// ignored (as a parent may leave it): the next count line fails, the run stops with status 7
// and the scene keeps whole lines.
TEST(ConsoleFailure, AFailedCountLineStopsTheRun) {
    scratch_dir dir;
    writeAll(dir / "f.dla", "randomize 2 do 100000 seed 0 0 0 rule 1 s 0.5 0 x\n");
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_ends[0]);
        if (chdir(dir.path.c_str()) != 0 || dup2(pipe_ends[1], 1) < 0 ||
            !freopen((dir / "err.txt").c_str(), "w", stderr))
            _exit(127);
        close(pipe_ends[1]);
        signal(SIGPIPE, SIG_IGN);
        execl(DLA_BINARY, DLA_BINARY, "f.dla", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string seen;
    char buffer[256];
    while (seen.find("\n5\n") == std::string::npos) {
        const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_ends[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus)) << wstatus;
    EXPECT_EQ(WEXITSTATUS(wstatus), 7);
    const std::string err = readAll(dir / "err.txt");
    EXPECT_EQ(err.rfind("dla: writing a count line to standard output failed: Broken pipe; the scene file "
                        "\"output.pov\" holds the lines written before",
                        0),
              0u)
        << err;
    EXPECT_EQ(splitLines(err).size(), 1u) << err;
    const std::string scene = readAll(dir / "output.pov");
    ASSERT_FALSE(scene.empty());
    EXPECT_EQ(scene.back(), '\n');
    const auto lines = splitLines(scene);
    ASSERT_GE(lines.size(), 4u + 5u);  // the pipe may have taken more count lines than were read
    EXPECT_LT(lines.size(), 4u + 100000u);
    for (size_t i = 4; i < lines.size(); ++i) EXPECT_TRUE(dla_test::matchesForm(lines[i], "sphere { <#, #, #>, 0.5 x }")) << lines[i];
}

TEST(ConsoleWritten, TellsAFailedWriteWithItsReason) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::string reason;
    EXPECT_TRUE(dla::consoleWritten(full, reason));  // nothing written yet
    std::fputs("a line\n", full);
    EXPECT_FALSE(dla::consoleWritten(full, reason));
    EXPECT_EQ(reason, "No space left on device");
    std::fclose(full);
}

}  // namespace
