#include "cpu_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace dla {
namespace {

using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::writeAll;

TEST(CpuCount, QuotaText) {
    const struct {
        const char* text;
        int cpus;
    } cases[] = {
        {"max 100000\n", 0},     {"200000 100000\n", 2}, {"150000 100000", 2},  // rounded up
        {"50000 100000\n", 1},   {"100000 100000", 1},   {"", 0},
        {"garbage", 0},          {"-1 100000", 0},       {"100000 0", 0},
        {"1x 100000", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(cpusOfQuota(c.text), c.cpus) << c.text;
}

TEST(CpuCount, CgroupPath) {
    EXPECT_EQ(cgroupPathOf("0::/user.slice/run.scope\n"), "/user.slice/run.scope");
    EXPECT_EQ(cgroupPathOf("4:memory:/x\n1:cpu:/\n0::/\n"), "/");
    EXPECT_EQ(cgroupPathOf("4:memory:/x\n1:cpu:/y\n"), "");  // cgroup v1 alone: no quota read
    EXPECT_EQ(cgroupPathOf(""), "");
}

// The least quota on the way from the process's cgroup up to the root counts.
TEST(CpuCount, TheTightestQuotaAboveTheCgroup) {
    scratch_dir dir;
    const std::string root = dir.path.string();
    std::filesystem::create_directories(dir / "a" / "b" / "c");
    writeAll(dir / "cpu.max", "max 100000\n");
    writeAll(dir / "a" / "cpu.max", "300000 100000\n");
    writeAll(dir / "a" / "b" / "cpu.max", "max 100000\n");  // c has no cpu.max at all
    EXPECT_EQ(quotaCpus(root, "/a/b/c"), 3);
    writeAll(dir / "a" / "b" / "cpu.max", "120000 100000\n");
    EXPECT_EQ(quotaCpus(root, "/a/b/c"), 2);
    EXPECT_EQ(quotaCpus(root, "/"), 0);
    writeAll(dir / "cpu.max", "100000 100000\n");
    EXPECT_EQ(quotaCpus(root, "/"), 1);
    EXPECT_EQ(quotaCpus(root, "/a/b/c"), 1);
}

TEST(CpuCount, NoMoreThanTheAffinityMask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_GE(usableCpus(), 1);
    EXPECT_LE(usableCpus(), CPU_COUNT(&set));
}

// With no -j a run takes a thread for each CPU it is given, and the bytes do not change.
TEST(CpuCount, TheDefaultRunTakesTheCpusItIsGiven) {
    const std::string taskset = "/usr/bin/taskset";
    if (!std::filesystem::exists(taskset)) GTEST_SKIP() << "no taskset";
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    // A cgroup quota below two CPUs, or a mask without CPUs 0 and 1, leaves nothing to see.
    if (!CPU_ISSET(0, &mine) || !CPU_ISSET(1, &mine) || usableCpus() < 2)
        GTEST_SKIP() << "CPUs 0 and 1 are not both this process's to use";
    // killoffset 100: no release beyond the kill distance, whose warning --stats would give.
    const std::string file = "randomize 3 do 400 killoffset 100 seed 0 0 0 rule 1 s 0.5 0 x";
    std::string scene, console;
    for (const char* cpus : {"0", "0,1"}) {
        SCOPED_TRACE(cpus);
        scratch_dir dir;
        writeAll(dir / "f.dla", file);
        const auto r = runProgram(taskset, {"-c", cpus, DLA_BINARY, "--stats=s.json", "f.dla"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string threads = std::string(cpus) == "0" ? "1" : "2";
        EXPECT_NE(readAll(dir / "s.json").find("\n  \"threads\": " + threads + ",\n"), std::string::npos);
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        if (scene.empty()) {
            scene = readAll(dir / "output.pov");
            console = r.out;
        } else {
            EXPECT_EQ(readAll(dir / "output.pov"), scene);
            EXPECT_EQ(r.out, console);
        }
    }
    // More threads than CPUs still run, with a warning; the bytes stay the same.
    scratch_dir dir;
    writeAll(dir / "f.dla", file);
    const auto r = runProgram(taskset, {"-c", "0", DLA_BINARY, "-j", "3", "f.dla"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "dla: warning: -j 3 asks for more threads than the 1 CPU this run may use; they take turns on"
                     " them, which is slower than -j 1 (leave -j out to take one for each)\n");
    EXPECT_EQ(readAll(dir / "output.pov"), scene);
}

}  // namespace
}  // namespace dla
