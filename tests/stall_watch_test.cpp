// The stall warning: when it comes, what it says, how rarely it repeats, and a whole run that stalls.
#include "stall_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "test_support.h"

namespace dla {
namespace {

// The hook set for a scope, for the watches made and the programs started in it.
struct stall_hook {
    explicit stall_hook(const char* seconds) { ::setenv(stall_seconds_variable, seconds, 1); }
    ~stall_hook() { ::unsetenv(stall_seconds_variable); }
    stall_hook(const stall_hook&) = delete;
    stall_hook& operator=(const stall_hook&) = delete;
};

// How long the whole runs below go without a join before their warning.
constexpr const char* short_stall = "0.25";

// A watch on a memory stream with a clock the test sets.
struct watched {
    char* text = nullptr;
    size_t length = 0;
    std::FILE* to = open_memstream(&text, &length);
    double now = 100;
    stall_watch watch{to, 5.0, 100.0, [this] { return now; }};
    LList<particle> none;
    ~watched() {
        std::fclose(to);
        std::free(text);
    }
    std::string said() {
        std::fflush(to);
        return std::string(text, length);
    }
    void join(int32_t count, int64_t steps) { watch.joined(count, particle(0, 0, 0), none, counters(steps)); }
    static walk_counters counters(int64_t steps, int64_t crowded = 0) {
        walk_counters c;
        c.steps = steps;
        c.releases = steps / 10;
        c.kills = steps / 10;
        c.crowded_kills = crowded;
        return c;
    }
};

TEST(StallWatch, WarnsOnlyOnceBothTheTimeAndTheStepsAreFarBeyondNormal) {
    watched w;
    // Ten joins in 10 000 steps: 1000 a join, so 100 000 steps without one are far beyond.
    for (int32_t i = 1; i <= 10; ++i) w.join(i, 1000 * i);
    w.now += 4.9;
    w.watch.walking(watched::counters(10000 + 10000000));
    EXPECT_EQ(w.watch.warnings(), 0) << "too soon";
    w.now += 100;
    w.watch.walking(watched::counters(10000 + 99999));
    EXPECT_EQ(w.watch.warnings(), 0) << "too few steps for this cluster";
    w.watch.walking(watched::counters(10000 + 100000, 9000));
    ASSERT_EQ(w.watch.warnings(), 1);
    EXPECT_EQ(w.said(),
              "dla: warning: no glider has joined for 105 s since glider 10: 100000 steps and 10000 releases, 9000 of"
              " them ended crowded out (touching more particles than maxadja allows); almost every glider is crowded"
              " out, so the run may never end: stop it (Ctrl-C keeps the complete lines) and narrow threshold or"
              " raise maxadja, or let it run\n");
}

TEST(StallWatch, RepeatsAtDoublingIntervalsAndAJoinStartsAfresh) {
    watched w;
    w.join(1, 50);
    auto at = [&](double seconds, int64_t steps) {
        w.now = 100 + seconds;
        w.watch.walking(watched::counters(50 + steps));
        return w.watch.warnings();
    };
    EXPECT_EQ(at(4, 1 << 20), 0);
    EXPECT_EQ(at(6, 1 << 21), 1);   // 6 s: the first warning
    EXPECT_EQ(at(11, 1 << 23), 1);  // not yet twice 6 s
    EXPECT_EQ(at(12, 1 << 21), 1);  // twice the time, but not twice the steps
    EXPECT_EQ(at(12, 1 << 22), 2);
    EXPECT_EQ(at(23, 1 << 24), 2);
    EXPECT_EQ(at(24, 1 << 24), 3);
    // A join: the next warning needs the minimum again, counted from it.
    w.now = 200;
    w.join(2, 60000000);
    w.now = 204;
    w.watch.walking(watched::counters(60000000 + (int64_t{1} << 40)));
    EXPECT_EQ(w.watch.warnings(), 3);
    w.now = 205;
    w.watch.walking(watched::counters(60000000 + (int64_t{1} << 40)));
    EXPECT_EQ(w.watch.warnings(), 4);
    EXPECT_EQ(dla_test::splitLines(w.said()).size(), 4u);
}

TEST(StallWatch, BeforeTheFirstJoinTheTimeAloneDecides) {
    watched w;
    w.now += 5;
    w.watch.walking(watched::counters(1));
    ASSERT_EQ(w.watch.warnings(), 1);
    const std::string said = w.said();
    EXPECT_EQ(said.rfind("dla: warning: no glider has joined in the first 5 s: 1 steps", 0), 0u) << said;
    // Few crowded kills: the other likely cause.
    EXPECT_NE(said.find("gliders are walking where they rarely reach the cluster"), std::string::npos) << said;
    EXPECT_NE(said.find("check releaseoffset, killoffset and velocity"), std::string::npos) << said;
}

// Only a positive number, the whole of the variable, sets the stretch; anything else leaves the
// five seconds.
TEST(StallWatch, TheHookGivesTheShortestStretch) {
    EXPECT_EQ(stallSeconds(), stall_seconds);
    const struct {
        const char* text;
        double seconds;
    } cases[] = {{"0.25", 0.25}, {"2", 2.0}, {"1e-1", 0.1}, {"", stall_seconds}, {"0", stall_seconds},
                 {"-1", stall_seconds}, {"0.25s", stall_seconds}, {"inf", stall_seconds}, {"nan", stall_seconds},
                 {"soon", stall_seconds}};
    for (const auto& c : cases) {
        stall_hook hook(c.text);
        EXPECT_EQ(stallSeconds(), c.seconds) << "for \"" << c.text << "\"";
    }
    EXPECT_EQ(stallSeconds(), stall_seconds);
    // A shorter stretch asks to hear of the walking sooner than the loops' usual interval.
    EXPECT_EQ(stall_watch(stderr).reportEvery(), walking_report_steps);
    stall_hook hook("0.25");
    EXPECT_EQ(stall_watch(stderr).reportEvery(), short_stall_report_steps);
}

// threshold 100 with one seed: the first glider joins where it is released, and from then on every
// place touches both particles, more than maxadja 1. The warning comes after its stretch (the
// hook's quarter second); the test then stops the run as a user would, with Ctrl-C.
TEST(StallWatch, AWholeRunThatStallsWarnsAndKeepsItsLinesWhenStopped) {
    stall_hook hook(short_stall);
    dla_test::scratch_dir dir;
    dla_test::writeAll(dir / "f.dla", "randomize 1 do 5 threshold 100 seed 0 0 0 rule 1 s 0.5 0 x\n");
    auto started = dla_test::startProgram(DLA_BINARY, {"f.dla"}, dir.path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string err;
    while (err.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        err = dla_test::readAll(started.err_path);
    }
    kill(started.pid, SIGINT);
    const auto r = started.finish();
    EXPECT_EQ(r.status, 128 + SIGINT);
    EXPECT_EQ(r.out, dla_test::expectedConsole(1));
    EXPECT_EQ(r.err.rfind("dla: warning: no glider has joined for ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" s since glider 1: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("almost every glider is crowded out"), std::string::npos) << r.err;
    const auto lines = dla_test::splitLines(dla_test::readAll(dir / "output.pov"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(dla_test::matchesForm(lines[4], "sphere { <#, #, #>, 0.5 x }")) << lines[4];
}

// Steps too small to carry a glider out of its first free ball: both programs warn after their
// stretch all the same (the indexed one pauses its free walks to be told of them).
TEST(StallWatch, GlidersThatBarelyMoveAreWarnedAboutByBothPrograms) {
    stall_hook hook(short_stall);
    dla_test::scratch_dir dirs[2];
    std::vector<dla_test::started_program> runs;
    const char* binaries[2] = {DLA_BINARY, DLA_PLAIN_BINARY};
    for (int i = 0; i < 2; ++i) {
        dla_test::writeAll(dirs[i] / "f.dla", "randomize 1 do 2 velocity 1.5e-8 seed 0 0 0 rule 1 s 0.5 0 x\n");
        runs.push_back(dla_test::startProgram(binaries[i], {"f.dla"}, dirs[i].path));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(binaries[i]);
        while (dla_test::readAll(runs[i].err_path).find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(runs[i].pid, SIGINT);
        const auto r = runs[i].finish();
        EXPECT_EQ(r.status, 128 + SIGINT);
        EXPECT_EQ(r.out, dla_test::parse_line);
        EXPECT_EQ(r.err.rfind("dla: warning: no glider has joined in the first ", 0), 0u) << r.err;
        // Then the stopped run's line: nothing had joined, so nothing was written.
        ASSERT_EQ(dla_test::splitLines(r.err).size(), 2u) << r.err;
        EXPECT_EQ(dla_test::splitLines(r.err)[1], "dla: stopped after 0 of 2 gliders; no output file was changed");
    }
}

}  // namespace
}  // namespace dla
