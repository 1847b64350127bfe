#include "grow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "parallel_walker.h"
#include "points.h"
#include "povout.h"
#include "random.h"
#include "run.h"
#include "test_support.h"
#include "walk_setup.h"

namespace {

std::string csvOf(const std::vector<dla::point_row>& rows) {
    std::string out = dla::pointsHeader(dla::points_format::csv, 0);
    for (const dla::point_row& r : rows) dla::appendPointRow(out, r, dla::points_format::csv);
    return out;
}

int threadsRunning() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.exists() ? 1 : 0;
    return n;
}

// The scene and the rows of a grow on several threads are the bytes the program writes to its
// scene and points files for the same file and the same --set overrides.
TEST(Grow, GivesTheProgramsSceneAndPoints) {
    struct example {
        const char* file;
        std::vector<std::string> overrides;
    };
    const example examples[] = {
        {"coral.dla", {"do=150", "randomize=7"}},
        {"ring.dla", {"do 120"}},
        {"sticks.dla", {"do=90", "seed 3 0 0"}},
    };
    for (const example& e : examples) {
        const dla_test::scratch_dir dir;
        const std::string text = dla_test::readAll(std::string(DLA_SOURCE_DIR) + "/examples/" + e.file);
        dla_test::writeAll(dir / "run.dla", text);
        std::vector<std::string> args = {"-q", "--points", "points.csv"};
        for (const std::string& o : e.overrides) args.insert(args.end(), {"--set", o});
        args.push_back("run.dla");
        const dla_test::program_result cli = dla_test::runProgram(DLA_BINARY, args, dir.path);
        ASSERT_EQ(cli.status, 0) << e.file << ": " << cli.err;

        dla::grow_request request;
        request.varfile = e.file;
        request.text_given = true;
        request.text = text;
        request.overrides = e.overrides;
        request.threads = 3;
        const dla::grow_result grown = dla::growInProcess(request);
        ASSERT_EQ(grown.status, dla::status_ok) << grown.messages;
        EXPECT_EQ(grown.threads, 3);
        EXPECT_EQ(grown.scene, dla_test::readAll(dir / grown.scene_name)) << e.file;
        EXPECT_EQ(csvOf(grown.rows), dla_test::readAll(dir / "points.csv")) << e.file;
        EXPECT_NE(grown.stats_json.find("\"threads\": 3,"), std::string::npos) << grown.stats_json;
    }
}

// A file no run can use gives the program's status and its message word for word; one that
// cannot be read gives status 2.
TEST(Grow, RefusesAsTheProgramDoes) {
    const dla_test::scratch_dir dir;
    const std::string text = "do 20\nseed 0 0 0\nrule 1 c 0.5 0 0 pigment{color_Red}\noutfile x.pov\n";
    dla_test::writeAll(dir / "bad.dla", text);
    const dla_test::program_result cli = dla_test::runProgram(DLA_BINARY, {"-q", "bad.dla"}, dir.path);
    dla::grow_request request;
    request.varfile = "bad.dla";
    request.text_given = true;
    request.text = text;
    const dla::grow_result refused = dla::growInProcess(request);
    EXPECT_EQ(refused.status, cli.status);
    EXPECT_EQ(refused.status, dla::status_varfile_refused);
    EXPECT_EQ(refused.messages, cli.err);
    EXPECT_TRUE(refused.rows.empty());

    request.text_given = false;
    request.varfile = (dir / "missing.dla").string();
    const dla::grow_result unreadable = dla::growInProcess(request);
    EXPECT_EQ(unreadable.status, dla::status_varfile_unreadable);
    EXPECT_EQ(unreadable.messages.rfind("dla: cannot read the variable file ", 0), 0u) << unreadable.messages;
}

// A stopped grow keeps nothing: the next one starts on empty lists and gives what a fresh process
// would.
TEST(Grow, StoppedGrowLeavesTheNextOneAsAFreshOne) {
    dla::grow_request request;
    request.varfile = "coral.dla";
    request.text_given = true;
    request.text = dla_test::readAll(std::string(DLA_SOURCE_DIR) + "/examples/coral.dla");
    request.overrides = {"do=60"};
    request.threads = 2;
    const dla::grow_result first = dla::growInProcess(request);
    const std::atomic<bool> stop{true};
    request.stop = &stop;
    EXPECT_THROW(dla::growInProcess(request), dla::grow_stopped);
    request.stop = nullptr;
    const dla::grow_result again = dla::growInProcess(request);
    EXPECT_EQ(again.scene, first.scene);
    EXPECT_EQ(csvOf(again.rows), csvOf(first.rows));
}

// A second grow while one runs goes on beside it and gives what it gives alone, and so does the
// first. The first is held inside its read of a pipe, so that it certainly runs when the second
// starts; the second runs on several threads.
TEST(Grow, ASecondGrowAtOnceRunsBesideTheFirst) {
    const dla_test::scratch_dir dir;
    const std::string pipe = (dir / "held.dla").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string held_text = "randomize 5\ndo 20\nseed 0 0 0\nrule 1 s 0.5 0 pigment{color_Red}\noutfile x.pov\n";
    dla::grow_request second;
    second.varfile = "coral.dla";
    second.text_given = true;
    second.text = dla_test::readAll(std::string(DLA_SOURCE_DIR) + "/examples/coral.dla");
    second.overrides = {"do=300", "randomize=9"};
    second.threads = 3;
    const dla::grow_result second_alone = dla::growInProcess(second);
    dla::grow_request first_alone_request;
    first_alone_request.varfile = "held.dla";
    first_alone_request.text_given = true;
    first_alone_request.text = held_text;
    first_alone_request.threads = 1;
    const dla::grow_result first_alone = dla::growInProcess(first_alone_request);

    dla::grow_result first;
    std::thread running([&] {
        dla::grow_request request;
        request.varfile = pipe;
        request.threads = 1;
        first = dla::growInProcess(request);
    });
    std::FILE* writer = std::fopen(pipe.c_str(), "w");  // returns once the first grow is reading
    ASSERT_NE(writer, nullptr);
    const dla::grow_result beside = dla::growInProcess(second);
    std::fputs(held_text.c_str(), writer);
    std::fclose(writer);
    running.join();
    ASSERT_EQ(beside.status, dla::status_ok) << beside.messages;
    EXPECT_EQ(csvOf(beside.rows), csvOf(second_alone.rows));
    EXPECT_EQ(beside.scene, second_alone.scene);
    ASSERT_EQ(first.status, dla::status_ok) << first.messages;
    EXPECT_EQ(first.rows.size(), 21u);
    EXPECT_EQ(csvOf(first.rows), csvOf(first_alone.rows));
    EXPECT_EQ(first.scene, first_alone.scene);
}

// An observer that throws at a join ends the multi-core walk with every worker joined, whatever
// the workers were doing.
TEST(Grow, AThrowingObserverEndsTheWorkersToo) {
    struct throw_at : dla::run_observer {
        int32_t at;
        explicit throw_at(int32_t n) : at(n) {}
        void joined(int32_t count, dla::particle, dla::LList<dla::particle>&, const dla::walk_counters&) override {
            if (count == at) throw std::runtime_error("stop");
        }
    };
    // ThreadSanitizer starts a thread of its own with the process's second one: one thread made
    // and ended first leaves the count as it will be after the walks.
    std::thread([] {}).join();
    const int before = threadsRunning();
    const dla_test::scratch_dir dir;
    for (int32_t at : {1, 7, 40}) {
        dla::settings s;
        s.num_particles = 60;
        s.randomseed = 11 + at;
        s.release_radius = 12;
        dla::applyDefaults(s);
        dla::LList<dla::particle> cluster;
        dla::LList<dla::drawrule> rules;
        dla_test::startRun({dla::particle(0, 0, 0)}, s.min_adja, cluster, rules);
        dla::parallel_options options;
        options.threads = 4;
        options.min_draws_per_join = 0;
        dla::povout scene((dir / "scene.pov").c_str());
        dla::srand(static_cast<uint32_t>(s.randomseed));
        throw_at observer(at);
        dla_test::join_writers writers(scene, rules, nullptr, &observer);
        EXPECT_THROW(dla::constructParallel(dla::setUpWalk(s).params, dla::random_state, cluster, writers, options),
                     std::runtime_error);
        EXPECT_EQ(threadsRunning(), before) << "thrown at join " << at;
    }
}

}  // namespace
