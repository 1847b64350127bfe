// The construction on several threads held against the plain loop: the same bytes and totals on
// any thread count, whatever the workers managed; and the recheck that catches a wrong take.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "llist.h"
#include "parallel_testing.h"
#include "parallel_walker.h"
#include "povout.h"
#include "random.h"
#include "run.h"
#include "test_support.h"
#include "varfile.h"
#include "walker.h"
#include "walk_setup.h"

namespace {

// While this is set, every eighth allocation on a worker's thread fails.
std::atomic<bool> workers_out_of_memory{false};

bool onWorkerThread() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::strcmp(name, "dla-worker") == 0;
}

}  // namespace

// This test program's own global allocation (as the language allows a program to have), so that
// the workers' allocations can be made to fail where they really are. Every form but the
// aligned ones is replaced, so that no memory goes from one allocator to another's free (the
// sanitizers bring allocators of their own).
void* operator new(std::size_t size) {
    static thread_local unsigned allocations = 0;
    if (workers_out_of_memory.load(std::memory_order_relaxed) && onWorkerThread() && ++allocations % 8 == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }
// Not inlined: the compiler would otherwise see new's pointers handed to free.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using dla::LList;
using dla::particle;

struct join_totals : dla::run_observer {
    std::vector<dla::walk_counters> seen;
    void joined(int32_t, particle, LList<particle>&, const dla::walk_counters& totals) override {
        seen.push_back(totals);
    }
};

struct construction {
    std::string console, scene;
    join_totals totals;
};

// One run in this process: the plain loop when options is null.
construction construct(const dla::settings& s, const std::vector<particle>& seeds,
                       const dla::parallel_options* options, const std::filesystem::path& scene_path) {
    construction c;
    LList<particle> cluster;
    LList<dla::drawrule> rules;
    dla_test::startRun(seeds, s.min_adja, cluster, rules);
    std::FILE* out = std::tmpfile();
    {
        dla::povout writer(scene_path.c_str());
        dla::srand(static_cast<uint32_t>(s.randomseed));
        dla_test::join_writers writers(writer, rules, out, &c.totals);
        if (options == nullptr)
            dla::construct(dla::setUpWalk(s).params, dla::random_state, cluster, writers);
        else
            dla::constructParallel(dla::setUpWalk(s).params, dla::random_state, cluster, writers, *options);
    }
    std::rewind(out);
    for (int ch; (ch = std::fgetc(out)) != EOF;) c.console += static_cast<char>(ch);
    std::fclose(out);
    c.scene = dla_test::readAll(scene_path);
    return c;
}

void expectSame(const construction& fast, const construction& plain, const std::string& what) {
    ASSERT_EQ(fast.console, plain.console) << what;
    ASSERT_EQ(fast.scene, plain.scene) << what;
    ASSERT_EQ(fast.totals.seen.size(), plain.totals.seen.size()) << what;
    for (size_t i = 0; i < plain.totals.seen.size(); ++i) {
        const dla::walk_counters &a = fast.totals.seen[i], &b = plain.totals.seen[i];
        ASSERT_TRUE(a.steps == b.steps && a.releases == b.releases && a.kills == b.kills &&
                    a.crowded_kills == b.crowded_kills)
            << what << " join " << i;
    }
}

// Random settings that stress the chains: thresholds to above 1 (and some beyond the kill
// distance), far releases, minadja above 1, crowding (maxadja at minadja), many seeds.
dla::settings randomSettings(std::mt19937& rng, int trial, std::vector<particle>& seeds) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    dla::settings s;
    s.num_particles = 25 + static_cast<int>(rng() % 40);
    s.threshold = trial % 5 == 0 ? 1.0f + unit(rng) : 0.02f + 1.2f * unit(rng) * unit(rng);
    s.velocity = 0.2f + 2.0f * unit(rng);
    s.max_turn = trial % 4 == 0 ? 6.28f : 0.3f + 6.0f * unit(rng);
    s.min_adja = 1 + static_cast<int>(rng() % 2);
    s.max_adja = s.min_adja + (trial % 3 == 0 ? 0 : static_cast<int>(rng() % 3));
    s.release_radius = trial % 6 == 1 ? 15.0f + 10 * unit(rng) : 1.5f + 4 * unit(rng);
    s.kill_offset = s.release_radius + 1.5f + 6 * unit(rng);
    s.randomseed = 1 + static_cast<int>(rng() % 100000);
    if (trial % 7 == 3) {  // a hit reach beyond the kill distance: the doomed table follows the cluster
        s.threshold = 4.0f + unit(rng);
        s.velocity = 0.2f + 0.3f * unit(rng);
        s.release_radius = 1.5f;
        s.kill_offset = s.release_radius + 1.5f;
        s.max_adja = s.min_adja + 64;  // such reach would crowd every glider near the cluster
    }
    dla::applyDefaults(s);
    seeds.clear();
    const int seed_count = s.min_adja + static_cast<int>(rng() % 3);
    for (int i = 0; i < seed_count; ++i)
        seeds.emplace_back(static_cast<float>(i) * 0.9f * unit(rng), unit(rng) - 0.5f, 0.0f);
    return s;
}

// Workers from the first join on, on 2, 3 and 8 threads, walking free (and on while joins are
// recorded) or in fixed rounds, with chains that fill early or not, and every taken segment
// walked again: the plain loop's bytes and totals.
TEST(ParallelWalker, MatchesPlainLoopOnRandomSettings) {
#ifdef DLA_THREAD_SANITIZER
    constexpr int trials = 8;
#else
    constexpr int trials = 30;
#endif
    std::mt19937 rng(1601);
    dla_test::scratch_dir dir;
    int64_t taken = 0, stale = 0, walked_again = 0, beside = 0, leads = 0, ahead = 0;
    for (int trial = 0; trial < trials; ++trial) {
        std::vector<particle> seeds;
        const dla::settings s = randomSettings(rng, trial, seeds);
        const construction plain = construct(s, seeds, nullptr, dir / "plain.pov");
        for (int threads : {2, 3, 8}) {
            dla::parallel_options o;
            o.threads = threads;
            o.min_draws_per_join = 0;
            dla::parallel_testing checks;
            checks.recheck = true;
            checks.round_limit = trial % 2 == 0 ? 20 + static_cast<size_t>(trial) : 0;
            const dla::parallel_testing_scope scope(checks);
            if (trial % 3 == 0) o.chain_segments = 5, o.chain_balls = 40, o.chain_joins = 1;
            dla::parallel_report report;
            o.report = &report;
            const construction fast = construct(s, seeds, &o, dir / "fast.pov");
            expectSame(fast, plain, "trial " + std::to_string(trial) + " on " + std::to_string(threads));
            taken += static_cast<int64_t>(report.draws_taken);
            stale += report.stale_taken;
            walked_again += report.stale_refused;
            beside += report.joins_beside;
            leads += report.leads_taken;
            ahead += report.blocks_ahead;
        }
    }
    // The runs in rounds take segments, stale ones among them, and walk some again in part,
    // whatever the timing; the free runs record joins while their workers walk, and some radii
    // begin with chains walked ahead of the join that raised them.
    EXPECT_GT(taken, 0);
    EXPECT_GT(stale, 0);
    EXPECT_GT(walked_again, 0);
    EXPECT_GT(beside, 0);
    EXPECT_GT(leads, 0);
    EXPECT_GT(ahead, 0);
}

// Workers that stand down and walk again at nearly every join (a turn of the gain's measure ends
// at each): the plain loop's bytes and totals, every taken segment walked again.
TEST(ParallelWalker, StandingDownAndWalkingAgainLeaveThePlainBytes) {
    std::mt19937 rng(2719);
    dla_test::scratch_dir dir;
#ifdef DLA_THREAD_SANITIZER
    constexpr int trials = 3;
#else
    constexpr int trials = 8;
#endif
    int64_t stand_downs = 0, epochs = 0, taken = 0;
    for (int trial = 0; trial < trials; ++trial) {
        std::vector<particle> seeds;
        const dla::settings s = randomSettings(rng, trial, seeds);
        const construction plain = construct(s, seeds, nullptr, dir / "plain.pov");
        for (int threads : {2, 8}) {
            dla::parallel_options o;
            o.threads = threads;
            o.min_draws_per_join = 0;
            dla::parallel_report report;
            o.report = &report;
            dla::parallel_testing often;
            often.recheck = true;
            often.gain_window = 0;
            const dla::parallel_testing_scope scope(often);
            const construction fast = construct(s, seeds, &o, dir / "fast.pov");
            expectSame(fast, plain, "trial " + std::to_string(trial) + " on " + std::to_string(threads));
            stand_downs += report.stand_downs;
            epochs += report.epochs;
            taken += static_cast<int64_t>(report.draws_taken);
        }
    }
    EXPECT_GT(stand_downs, 0);
    EXPECT_GT(epochs, stand_downs);  // they walked again after standing down
    EXPECT_GT(taken, 0);
}

// Workers that find no memory walk no more and leave the run to the committer, wherever their
// allocation failed (walking, at a join found, growing a chain): the bytes stay the plain loop's.
TEST(ParallelWalker, WorkersWithoutMemoryLeaveThePlainBytes) {
    std::mt19937 rng(4099);
    dla_test::scratch_dir dir;
    int64_t gave_up = 0;
    for (int trial = 0; trial < 8; ++trial) {
        std::vector<particle> seeds;
        const dla::settings s = randomSettings(rng, trial, seeds);
        const construction plain = construct(s, seeds, nullptr, dir / "plain.pov");
        dla::parallel_options o;
        o.threads = 8;
        o.min_draws_per_join = 0;
        if (trial % 2 == 0) o.chain_segments = 5, o.chain_balls = 40, o.chain_joins = 1;
        dla::parallel_report report;
        o.report = &report;
        workers_out_of_memory.store(true);
        const construction fast = construct(s, seeds, &o, dir / "fast.pov");
        workers_out_of_memory.store(false);
        expectSame(fast, plain, "trial " + std::to_string(trial));
        gave_up += report.workers_gave_up;
    }
    EXPECT_GT(gave_up, 0);
}

// The recheck finds a wrong take: with stale segments taken without looking at their
// footprints, it throws, and without it the bytes differ from the plain loop's.
TEST(ParallelWalker, RecheckCatchesSegmentsTakenWithoutTheFootprintCheck) {
    std::mt19937 rng(77);
    dla_test::scratch_dir dir;
    int caught = 0, differed = 0;
    for (int trial = 0; trial < 12; ++trial) {
        std::vector<particle> seeds;
        const dla::settings s = randomSettings(rng, trial, seeds);
        dla::parallel_options o;
        o.threads = 4;
        o.min_draws_per_join = 0;
        dla::parallel_testing broken_check;
        broken_check.round_limit = 200;
        broken_check.skip_footprint_check = true;
        broken_check.recheck = true;
        try {
            const dla::parallel_testing_scope scope(broken_check);
            construct(s, seeds, &o, dir / "fast.pov");
        } catch (const dla::speculation_mismatch&) {
            ++caught;
        }
        broken_check.recheck = false;
        const dla::parallel_testing_scope scope(broken_check);
        const construction broken = construct(s, seeds, &o, dir / "fast.pov");
        const construction plain = construct(s, seeds, nullptr, dir / "plain.pov");
        if (broken.scene != plain.scene) ++differed;
    }
    EXPECT_GT(differed, 0);
    EXPECT_EQ(caught, differed);
}

// Whole runs of the program on any thread count write the plain program's bytes.
TEST(ParallelWalker, ProgramWritesThePlainBytesOnAnyThreadCount) {
    const char* files[] = {
        "randomize 3 do 400 seed 0 0 0 rule 1 s 0.5 0 a",
        "randomize 5 do 200 threshold 1.2 maxadja 4 seed 0 0 0 rule 2 c 0.1 1 2 b rule 1 s 1 0 c",
        "randomize 13 do 150 minadja 2 maxadja 2 seed 0 0 0 seed 1 0 0 seed 2 0 0 rule 2 t 0 0 1 2 e",
        "randomize 17 do 120 releaseoffset 12 killoffset 20 velocity 1.5 seed 0 0 3 seed 20 0 0 rule 1 s 0.5 0 f",
    };
    for (const char* file : files) {
        dla_test::scratch_dir plain_dir;
        dla_test::writeAll(plain_dir / "run.dla", file);
        const auto plain = dla_test::runProgram(DLA_PLAIN_BINARY, {"-j", "8", "run.dla"}, plain_dir.path);
        ASSERT_EQ(plain.status, 0) << plain.err;
        const std::string plain_scene = dla_test::readAll(plain_dir / "output.pov");
        for (const std::string threads : {"1", "2", "3", "8", ""}) {  // "": as many as the cores
            dla_test::scratch_dir dir;
            dla_test::writeAll(dir / "run.dla", file);
            std::vector<std::string> args = {"-j", threads, "run.dla"};
            if (threads.empty()) args = {"run.dla"};
            const auto fast = dla_test::runProgram(DLA_BINARY, args, dir.path);
            EXPECT_EQ(fast.status, 0) << file << " -j " << threads;
            EXPECT_EQ(fast.out, plain.out) << file << " -j " << threads;
            EXPECT_EQ(fast.err, plain.err) << file << " -j " << threads;
            EXPECT_EQ(dla_test::readAll(dir / "output.pov"), plain_scene) << file << " -j " << threads;
        }
    }
}

// A broken invariant in a whole run (set off by the test hook at a join the workers' chains
// reach) is a clean error: one line on stderr, its own exit status, and a scene that holds the
// one-thread run's lines up to the join before. The run is in a child of this process, which
// alone can set the hook.
TEST(ParallelWalker, BrokenInvariantEndsTheRunWithAnInternalError) {
    const std::string setup = " releaseoffset 30 killoffset 60 seed 0 0 0 rule 1 s 0.5 0 pigment{color_White}";
    dla_test::scratch_dir dir, one;
    dla_test::writeAll(dir / "run.dla", "randomize 1 do 300" + setup);
    dla_test::writeAll(one / "run.dla", "randomize 1 do 199" + setup);
    ASSERT_EQ(dla_test::runProgram(DLA_BINARY, {"-j", "1", "run.dla"}, one.path).status, 0);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path.c_str()) != 0 || !freopen((dir / ".stdout").c_str(), "w", stdout) ||
            !freopen((dir / ".stderr").c_str(), "w", stderr))
            _exit(127);
        dla::parallel_testing broken;
        broken.break_at_join = 200;
        dla::parallelTesting() = broken;
        const char* args[] = {"dla", "-j", "4", "--stats=s.json", "run.dla", nullptr};
        const int status = dla::runDla(5, const_cast<char**>(args), dla::walker_kind::indexed);
        std::fflush(nullptr);
        _exit(status);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), dla::status_internal_error);
    // The statistics' lines of what was made, then the one line of the fault.
    const std::vector<std::string> err = dla_test::splitLines(dla_test::readAll(dir / ".stderr"));
    ASSERT_FALSE(err.empty());
    for (size_t i = 0; i + 1 < err.size(); ++i) EXPECT_EQ(err[i].rfind("dla: stats: ", 0), 0u) << err[i];
    EXPECT_EQ(err.back().rfind("dla: internal error: ", 0), 0u) << err.back();
    EXPECT_NE(err.back().find("after 199 joins"), std::string::npos) << err.back();
    const std::string json = dla_test::readAll(dir / "s.json");
    EXPECT_NE(json.find("\"outcome\": \"failed\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"gliders\": 199,"), std::string::npos) << json;
    EXPECT_EQ(dla_test::readAll(dir / ".stdout"), dla_test::expectedConsole(199));
    EXPECT_EQ(dla_test::readAll(dir / "output.pov"), dla_test::readAll(one / "output.pov"));
}

// SIGINT during a run on 15 threads with the workers walking (far releases make every join long
// enough for them): exit by the signal, and the count lines and scene are those of a one-thread
// run that stopped at the same join.
TEST(ParallelWalker, InterruptedRunLeavesWhatOneThreadWouldHaveWritten) {
    dla_test::scratch_dir dir;
    const std::string setup = " releaseoffset 30 killoffset 60 seed 0 0 0 rule 1 s 0.5 0 pigment{color_White}";
    const std::string file = "randomize 1 do 20000" + setup;
    dla_test::writeAll(dir / "run.dla", file);
    auto started = dla_test::startProgram(DLA_BINARY, {"-j", "15", "run.dla"}, dir.path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (dla_test::splitLines(dla_test::readAll(started.out_path)).size() < 400 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(started.pid, SIGINT);
    const auto stopped = started.finish();
    EXPECT_EQ(stopped.status, 130);
    const auto lines = dla_test::splitLines(stopped.out);
    ASSERT_GE(lines.size(), 2u);
    const int counted = std::stoi(lines.back());
    ASSERT_EQ(stopped.out, dla_test::expectedConsole(counted));
    EXPECT_EQ(stopped.err, "dla: stopped after " + std::to_string(counted) +
                               " of 20000 gliders; \"output.pov\" holds only complete lines, and renders\n");
    const std::string scene = dla_test::readAll(dir / "output.pov");
    // The scene holds the lines of the joins counted, the last one's perhaps not yet.
    auto oneThread = [&](int n) {
        dla_test::scratch_dir one;
        dla_test::writeAll(one / "run.dla", "randomize 1 do " + std::to_string(n) + setup);
        EXPECT_EQ(dla_test::runProgram(DLA_BINARY, {"-j", "1", "run.dla"}, one.path).status, 0);
        return dla_test::readAll(one / "output.pov");
    };
    const std::string upto = oneThread(counted), before = oneThread(counted - 1);
    EXPECT_EQ(upto.substr(0, scene.size()), scene);
    EXPECT_GE(scene.size(), before.size());
}

}  // namespace
