// One writer per scene file: a second writer is turned away without touching the file, and the
// lock goes with its holder, however that ends.
#include "scene_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "messages.h"
#include "povout.h"
#include "test_support.h"

namespace dla {
namespace {

using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::writeAll;

// A writer of the file open elsewhere (here another open in this process) turns the next one
// away, names this process and leaves the file as it was; once it lets go the next one writes.
TEST(SceneLock, SecondWriterIsTurnedAwayUntouched) {
    scratch_dir dir;
    const std::string file = (dir / "held.pov").string();
    writeAll(dir / "held.pov", "the other run's lines\n");
    const int holder = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(lockForWriting(holder), lock_outcome::taken);
    {
        povout second(file.c_str());
        EXPECT_FALSE(second.isOpen());
        EXPECT_TRUE(second.busy());
        EXPECT_EQ(second.busyHolder(), static_cast<long>(::getpid()));
    }
    EXPECT_EQ(readAll(dir / "held.pov"), "the other run's lines\n");
    ::close(holder);
    povout third(file.c_str());
    EXPECT_TRUE(third.isOpen());
    EXPECT_FALSE(third.busy());
    EXPECT_EQ(readAll(dir / "held.pov"), "the other run's lines\n") << "nothing changes before the run begins";
    third.begin();
    EXPECT_EQ(readAll(dir / "held.pov"), "");
    // Devices are not locked: two writers of /dev/null are both fine.
    povout a("/dev/null"), b("/dev/null");
    EXPECT_TRUE(a.isOpen() && b.isOpen());
}

// A run of about a second that writes the scene named.
std::string longFile(const std::string& scene) {
    return "randomize 3 do 4000 seed 0 0 0 rule 1 s 0.5 0 x outfile " + scene;
}

// Two runs on one scene file started together: the first to lock it writes it whole, the
// other is refused with status 5, naming the first one's process, and changes nothing.
TEST(SceneLock, TwoRunsStartedTogether) {
    scratch_dir solo, shared, a_dir, b_dir;
    writeAll(solo / "f.dla", longFile("solo.pov"));
    const auto reference = runProgram(DLA_BINARY, {"f.dla"}, solo.path);
    ASSERT_EQ(reference.status, 0) << reference.err;
    // Each run in a folder of its own for its output, both writing one scene named in full.
    const std::string scene = (shared / "shared.pov").string();
    for (const scratch_dir* d : {&a_dir, &b_dir}) writeAll(*d / "f.dla", longFile(scene));
    auto a = dla_test::startProgram(DLA_BINARY, {"f.dla"}, a_dir.path);
    auto b = dla_test::startProgram(DLA_BINARY, {"f.dla"}, b_dir.path);
    const pid_t pids[2] = {a.pid, b.pid};
    const dla_test::program_result r[2] = {a.finish(), b.finish()};
    ASSERT_EQ(r[0].status + r[1].status, 5) << r[0].err << r[1].err;
    const int refused = r[0].status == 5 ? 0 : 1;
    const int writer = 1 - refused;
    EXPECT_EQ(r[writer].out, reference.out);
    EXPECT_EQ(r[refused].out, dla_test::parse_line);
    EXPECT_EQ(r[refused].err, "dla: f.dla:1: the scene file \"" + dla::printable(scene, 200) +
                                  "\" is being written by another run (process " + std::to_string(pids[writer]) +
                                  "); wait for it to end, or name another outfile\n");
    EXPECT_EQ(readAll(scene), readAll(solo / "solo.pov"));
}

// A run killed outright leaves no lock behind: the next run on the file writes it.
TEST(SceneLock, KilledRunLeavesNoStaleLock) {
    scratch_dir dir;
    writeAll(dir / "long.dla", "randomize 3 do 2000000 seed 0 0 0 rule 1 s 0.5 0 x");
    auto killed = dla_test::startProgram(DLA_BINARY, {"long.dla"}, dir.path);
    dla_test::waitForBytes(dir / "output.pov", 1000);
    writeAll(dir / "short.dla", "randomize 3 do 5 seed 0 0 0 rule 1 s 0.5 0 x");
    scratch_dir other;
    writeAll(other / "short.dla", "randomize 3 do 5 seed 0 0 0 rule 1 s 0.5 0 x outfile " + (dir / "output.pov").string());
    EXPECT_EQ(runProgram(DLA_BINARY, {"short.dla"}, other.path).status, 5);  // while it runs
    ::kill(killed.pid, SIGKILL);
    EXPECT_EQ(killed.finish().status, 128 + SIGKILL);
    const auto next = runProgram(DLA_BINARY, {"short.dla"}, dir.path);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(dla_test::splitLines(readAll(dir / "output.pov")).size(), 9u);
}

}  // namespace
}  // namespace dla
