// The run's output files as one, in whole runs of the program: another run naming any of them
// under any name is refused and changes nothing; the statistics file tells the truth about the
// run however it ended; a run that ends before its first glider leaves every file as it was; a
// pipe without a reader is said aloud; and a stopped run's files and stop line agree.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace dla {
namespace {

namespace fs = std::filesystem;
using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::splitLines;
using dla_test::started_program;
using dla_test::writeAll;

using dla_test::held_run;
using dla_test::startHeld;

// The gliders the files hold: the scene's primitives (one sphere each here), the points file's
// glider rows and the statistics' count.
long sceneGliders(const std::string& scene) { return static_cast<long>(splitLines(scene).size()) - 4; }
long pointsGliders(const std::string& csv) {
    long n = 0;
    for (const std::string& line : splitLines(csv)) n += line.find(",glider,") != std::string::npos;
    return n;
}
long statsNumber(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\": ");
    return at == std::string::npos ? -1 : std::stol(json.substr(at + key.size() + 4));
}
std::string statsOutcome(const std::string& json) {
    const std::string head = "{\n  \"outcome\": \"";
    if (json.rfind(head, 0) != 0 || json.size() < 3 || json.substr(json.size() - 2) != "}\n") return "not JSON";
    return json.substr(head.size(), json.find('"', head.size()) - head.size());
}

const std::string short_file = "randomize 1 do 300 seed 0 0 0 rule 1 s 0.5 0 x\n";

// The four ways one run destroyed another's file, each now refused with status 5 and the
// holder's process, under another spelling of the name; the first run's files come out as a
// run alone writes them.
TEST(RunOutputs, SecondRunNamingALiveOutputIsRefused) {
    const struct {
        const char* name;
        std::vector<std::string> first_args;  // the first run's, before its variable file
        std::string first_outfile;
        std::string link;  // made to the first run's file once it is held: "hard", "soft" or ""
        std::vector<std::string> second_args;
        std::string second_outfile;
        std::string words;
    } cases[] = {
        {"PointsOnTheScene", {}, "scene.csv", "", {"--points", "./scene.csv"}, "b.pov",
         "the points file \"./scene.csv\" is being written by another run"},
        {"StatsOnTheScene", {}, "scene.csv", "hard", {"--stats=other.csv"}, "b.pov",
         "the statistics file \"other.csv\" is being written by another run"},
        {"SharedPoints", {"--points", "shared.csv"}, "a.pov", "soft", {"--points", "other.csv"}, "b.pov",
         "the points file \"other.csv\" is being written by another run"},
        {"SceneOnThePoints", {"--points", "shared.csv"}, "a.pov", "", {}, "./shared.csv",
         "the scene file \"./shared.csv\" is being written by another run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir alone, dir;
        std::vector<std::string> first = c.first_args;
        first.insert(first.begin(), "-q");
        first.push_back("a.dla");
        for (const scratch_dir* d : {&alone, &dir}) writeAll(*d / "a.dla", short_file + "outfile " + c.first_outfile);
        ASSERT_EQ(runProgram(DLA_BINARY, first, alone.path).status, 0);

        held_run held = startHeld(first, dir.path);
        const std::string target = c.first_outfile == "scene.csv" ? "scene.csv" : "shared.csv";
        if (c.link == "hard") fs::create_hard_link(dir / target, dir / "other.csv");
        if (c.link == "soft") fs::create_symlink(target, dir / "other.csv");
        writeAll(dir / "b.dla", "randomize 2 do 50 seed 0 0 0 rule 1 s 0.5 0 x outfile " + c.second_outfile);
        std::vector<std::string> second = c.second_args;
        second.insert(second.begin(), "-q");
        second.push_back("b.dla");
        const auto refused = runProgram(DLA_BINARY, second, dir.path);
        held.release();
        const auto r = held.program.finish();
        EXPECT_EQ(refused.status, 5);
        EXPECT_NE(refused.err.find(c.words + " (process " + std::to_string(held.program.pid) + ")"), std::string::npos)
            << refused.err;
        EXPECT_EQ(splitLines(refused.err).size(), 1u) << refused.err;
        EXPECT_FALSE(fs::exists(dir / "b.pov"));
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& file : {c.first_outfile, std::string("shared.csv")})
            if (fs::exists(alone / file)) {
                EXPECT_EQ(readAll(dir / file), readAll(alone / file)) << file;
            }
    }
}

// However a run ends once it has begun, the statistics file holds this run's figures, whole,
// with how it ended; a run refused before it begins leaves an old file as it was and makes none.
TEST(RunOutputs, StatisticsTellTheTruthHoweverTheRunEnds) {
    const struct {
        const char* name;
        int signal_number;           // sent while the run is held at its first join, or 0
        long long file_size_limit;   // or -1
        std::vector<std::string> extra;
        int status;
        const char* outcome;  // or "" for a run refused before it began
    } cases[] = {
        {"Complete", 0, -1, {}, 0, "complete"},
        {"Interrupted", SIGINT, -1, {}, 130, "stopped"},
        {"Terminated", SIGTERM, -1, {"-j", "4"}, 143, "stopped"},
        {"FileSizeLimit", 0, 6000, {}, 6, "failed"},
        {"Refused", 0, -1, {"--points", "p.txt"}, 5, ""},
    };
    for (const auto& c : cases) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (existing ? " over an old file" : " new file"));
            scratch_dir dir;
            writeAll(dir / "f.dla", short_file);
            if (existing) writeAll(dir / "s.json", "old\n");
            std::vector<std::string> args = c.extra;
            for (const char* a : {"-q", "--stats=s.json", "f.dla"}) args.push_back(a);
            if (std::string(c.name) != "Refused") args.insert(args.begin(), {"--points", "p.csv"});
            dla_test::run_options options;
            options.file_size_limit = c.file_size_limit;
            dla_test::program_result r;
            if (c.signal_number != 0) {
                held_run held = startHeld(args, dir.path);
                ::kill(held.program.pid, c.signal_number);
                held.release();
                r = held.program.finish();
            } else {
                r = runProgram(DLA_BINARY, args, dir.path, options);
            }
            EXPECT_EQ(r.status, c.status) << r.err;
            if (*c.outcome == '\0') {
                if (existing) {
                    EXPECT_EQ(readAll(dir / "s.json"), "old\n");
                }
                EXPECT_EQ(fs::exists(dir / "s.json"), existing);
                continue;
            }
            const std::string json = readAll(dir / "s.json");
            EXPECT_EQ(statsOutcome(json), c.outcome) << json;
            EXPECT_EQ(statsNumber(json, "gliders_wanted"), 300);
            const long gliders = statsNumber(json, "gliders");
            EXPECT_EQ(pointsGliders(readAll(dir / "p.csv")), gliders);
            EXPECT_EQ(statsNumber(json, "particles"), gliders + 1);
            if (c.signal_number != 0) {
                // Stopped at the join it was held at.
                EXPECT_EQ(gliders, 1);
                EXPECT_EQ(sceneGliders(readAll(dir / "output.pov")), 1);
                EXPECT_NE(r.err.find("dla: stopped after 1 of 300 gliders; "), std::string::npos) << r.err;
            }
            if (std::string(c.outcome) == "complete") {
                EXPECT_EQ(gliders, 300);
            }
            if (std::string(c.outcome) == "failed") {
                EXPECT_GT(gliders, 0);
                EXPECT_LT(gliders, 300);
            }
            // No file left behind beside it.
            for (const auto& e : fs::directory_iterator(dir.path))
                EXPECT_EQ(e.path().filename().string().find(".s.json."), std::string::npos) << e.path();
        }
    }
}

// Out of memory before the first glider: the old scene and points file byte for byte as before.
TEST(RunOutputs, RunEndingBeforeItsFirstGliderChangesNothing) {
    if (dla_test::address_sanitizer) GTEST_SKIP() << "the sanitizer needs more address space than the limits";
    int before_first = 0;
    for (long long megabytes = 8; megabytes <= 24; megabytes += 2) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        scratch_dir dir;
        writeAll(dir / "a.dla", short_file);
        writeAll(dir / "output.pov", "OLD\n");
        writeAll(dir / "p.csv", "OLD\n");
        dla_test::run_options limited;
        limited.address_space_limit = megabytes << 20;
        const auto r = runProgram(DLA_BINARY, {"--points", "p.csv", "--stats=s.json", "a.dla"}, dir.path, limited);
        if (r.status != 8 || r.out.empty()) continue;  // ended before the parse, or ran
        ASSERT_EQ(r.out, "Parse complete.  Beginning construction.\n") << "ended after a glider";
        ++before_first;
        EXPECT_EQ(readAll(dir / "output.pov"), "OLD\n");
        EXPECT_EQ(readAll(dir / "p.csv"), "OLD\n");
        EXPECT_FALSE(fs::exists(dir / "s.json"));
    }
    EXPECT_GT(before_first, 0) << "no limit ended a run between its parse and its first glider";
}

// A pipe that nothing reads: a note, then the wait, then the rows; a PLY, which cannot go to a
// pipe, refused at once.
TEST(RunOutputs, PipeWithoutAReaderIsSaidAloud) {
    scratch_dir alone, dir;
    writeAll(alone / "f.dla", short_file);
    writeAll(dir / "f.dla", short_file);
    ASSERT_EQ(runProgram(DLA_BINARY, {"-q", "--points", "p.csv", "f.dla"}, alone.path).status, 0);
    ASSERT_EQ(::mkfifo((dir / "p.csv").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "p.ply").c_str(), 0600), 0);

    const auto ply = runProgram(DLA_BINARY, {"-q", "--points", "p.ply", "f.dla"}, dir.path);
    EXPECT_EQ(ply.status, 5);
    EXPECT_NE(ply.err.find("is not a plain file"), std::string::npos) << ply.err;

    auto run = dla_test::startProgram(DLA_BINARY, {"-q", "--points", "p.csv", "f.dla"}, dir.path);
    const std::string note =
        "dla: the points file \"p.csv\" is a pipe that nothing reads yet; the run waits until something does"
        " (Ctrl-C stops it)\n";
    dla_test::waitForBytes(run.err_path, note.size());
    EXPECT_EQ(readAll(run.err_path), note);
    const std::string rows = readAll(dir / "p.csv");  // reads until the run closes it
    const auto r = run.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rows, readAll(alone / "p.csv"));
}

// Stops at random times, on one thread and on fifteen (far releases make every join long enough
// for the workers to walk): the scene's primitives, the points file's rows, the statistics and
// the stop line agree on the gliders joined.
TEST(RunOutputs, StoppedRunsOutputsAgree) {
    std::mt19937 random(24);
    for (const char* threads : {"1", "15"}) {
        for (int batch = 0; batch < 5; ++batch) {
            std::vector<std::unique_ptr<scratch_dir>> dirs;
            std::vector<started_program> runs;
            std::vector<int> waits;
            for (int i = 0; i < 10; ++i) {
                dirs.push_back(std::make_unique<scratch_dir>());
                writeAll(*dirs.back() / "f.dla", "randomize " + std::to_string(batch * 10 + i + 1) +
                                                     " do 100000 releaseoffset 30 killoffset 60 seed 0 0 0 rule 1 s 0.5 0 x\n");
                runs.push_back(dla_test::startProgram(
                    DLA_BINARY, {"-q", "-j", threads, "--points", "p.csv", "--stats=s.json", "f.dla"}, dirs.back()->path));
                waits.push_back(std::uniform_int_distribution<int>(0, 150)(random));
            }
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 10; ++i) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(waits[i]));
                ::kill(runs[i].pid, i % 2 == 0 ? SIGINT : SIGTERM);
            }
            for (int i = 0; i < 10; ++i) {
                SCOPED_TRACE(std::string("-j ") + threads + ", run " + std::to_string(batch * 10 + i));
                const auto r = runs[i].finish();
                EXPECT_EQ(r.status, i % 2 == 0 ? 130 : 143);
                std::vector<std::string> n;
                const auto lines = splitLines(r.err);
                // Stopped before the handler was there, or before the first glider: no file.
                const std::string last = lines.empty() ? "" : lines.back();
                if (last.empty() || last == "dla: stopped after 0 of 100000 gliders; no output file was changed") {
                    EXPECT_FALSE(fs::exists(*dirs[i] / "output.pov"));
                    EXPECT_FALSE(fs::exists(*dirs[i] / "p.csv"));
                    EXPECT_FALSE(fs::exists(*dirs[i] / "s.json"));
                    continue;
                }
                ASSERT_TRUE(dla_test::matchesForm(
                    last, "dla: stopped after # of 100000 gliders; \"output.pov\" holds only complete lines, and renders", &n))
                    << r.err;
                const long stopped = std::stol(n[0]);
                EXPECT_EQ(sceneGliders(readAll(*dirs[i] / "output.pov")), stopped);
                EXPECT_EQ(pointsGliders(readAll(*dirs[i] / "p.csv")), stopped);
                const std::string json = readAll(*dirs[i] / "s.json");
                EXPECT_EQ(statsOutcome(json), "stopped");
                EXPECT_EQ(statsNumber(json, "gliders"), stopped);
            }
        }
    }
}

// One stream, one writer: an output that is standard output by any name (-o - on the command
// line, /dev/stdout, /proc/self/fd/1, the very file standard output was sent to) is its one
// writer, the count lines off, and its bytes are those of the same run into a file. ".stdout" is
// where the test's runs send their standard output.
TEST(RunOutputs, AnOutputOnStandardOutputIsItsOneWriter) {
    scratch_dir dir;
    writeAll(dir / "f.dla", short_file);
    ASSERT_EQ(runProgram(DLA_BINARY, {"-q", "-o", "ref.pov", "--points", "ref.csv", "--stats=ref.json", "f.dla"}, dir.path).status, 0);
    const std::string scene = readAll(dir / "ref.pov"), points = readAll(dir / "ref.csv");
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-o", "-"}, scene},
        {{"-o", "/dev/stdout"}, scene},
        {{"-o", "/proc/self/fd/1"}, scene},
        {{"--set", "outfile=/dev/stdout"}, scene},
        {{"-o", ".stdout"}, scene},
        {{"-o", "x.pov", "--points", "-"}, points},
        {{"-o", "x.pov", "--points", ".stdout.csv"}, points},
        {{"-o", "x.pov", "--stats=/dev/stdout"}, "json"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        args.push_back("f.dla");
        fs::remove(dir / ".stdout.csv");
        if (args[args.size() - 2] == ".stdout.csv") fs::create_symlink(".stdout", dir / ".stdout.csv");
        const auto r = runProgram(DLA_BINARY, args, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.out == "json") {
            EXPECT_EQ(statsOutcome(r.out), "complete") << r.out;
            EXPECT_EQ(statsNumber(r.out, "gliders"), 300);
        } else {
            EXPECT_EQ(r.out, c.out);
        }
    }
    // Into a pipe, the scene without a count line in it.
    const auto piped = runProgram("/bin/sh", {"-c", std::string(DLA_BINARY) + " -o /dev/stdout f.dla | cat > piped.pov"}, dir.path);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(readAll(dir / "piped.pov"), scene);
}

// "outfile -" in a variable file, or from --set, is a file named "-", as it always was; the count
// lines stay on standard output.
TEST(RunOutputs, OutfileDashInAVariableFileIsAFile) {
    scratch_dir dir;
    writeAll(dir / "f.dla", short_file);
    ASSERT_EQ(runProgram(DLA_BINARY, {"-q", "-o", "ref.pov", "f.dla"}, dir.path).status, 0);
    writeAll(dir / "dash.dla", short_file + "outfile -\n");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"dash.dla"}, {"--set", "outfile=-", "f.dla"}}) {
        fs::remove(dir / "-");
        const auto r = runProgram(DLA_BINARY, args, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, dla_test::expectedConsole(300)) << args[0];
        EXPECT_EQ(readAll(dir / "-"), readAll(dir / "ref.pov")) << args[0];
    }
}

// Two outputs on one stream are refused before the run, the message naming both; nothing is
// created.
TEST(RunOutputs, TwoOutputsOnOneStreamAreRefused) {
    const struct {
        std::vector<std::string> args;
        std::string words;
    } cases[] = {
        {{"-o", "-", "--points", "-"}, "the scene file \"-\" and the points file \"-\" are both standard output"},
        {{"-o", "/dev/stdout", "--stats=-"}, "the scene file \"/dev/stdout\" and the statistics file \"-\" are both standard output"},
        {{"--points", "-", "--stats=/proc/self/fd/1"}, "the points file \"-\" and the statistics file \"/proc/self/fd/1\""},
        {{"--set", "outfile=.stdout", "--points", "/dev/stdout"}, "the scene file \".stdout\" and the points file \"/dev/stdout\""},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        writeAll(dir / "f.dla", short_file);
        std::vector<std::string> args = c.args;
        args.push_back("f.dla");
        const auto r = runProgram(DLA_BINARY, args, dir.path);
        EXPECT_EQ(r.status, 5) << c.words;
        EXPECT_EQ(r.out, "") << c.words;
        EXPECT_EQ(r.err.rfind("dla: " + c.words, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_FALSE(fs::exists(dir / "output.pov")) << c.words;
    }
}

// The particles a page holds: its records, 20 bytes each, after the particles' script tag.
long pageParticles(const std::string& page) {
    const std::string open = "id=\"dla-particles\">";
    const size_t start = page.find(open);
    if (start == std::string::npos) return -1;
    const size_t end = page.find("</script>", start);
    const size_t records = (end == std::string::npos ? page.size() : end) - start - open.size();
    return records % 20 == 0 ? static_cast<long>(records / 20) : -1;
}

using dla_test::address_sanitizer;

// Out of memory past the first glider, at limits across the whole span where that happens
// (found by bisection, since it depends on the build): every output holds the same gliders, the
// statistics say the run failed, and the failure line names the count; the count lines, which
// cannot be taken back, tell the same gliders.
TEST(OutOfMemory, EveryOutputInStepPastTheFirstGlider) {
    if (address_sanitizer) GTEST_SKIP() << "the sanitizer needs more address space than the limit";
    scratch_dir dir;
    writeAll(dir / "f.dla", "randomize 5 do 3000 seed 0 0 0 rule 1 s 0.5 0 x\n");
    std::vector<std::string> args = {"-j", "1", "--points", "p.csv", "--stats=s.json", "--view", "v.html", "f.dla"};
    if (runProgram(DLA_BINARY, args, dir.path).status != 0) args = {"-j", "1", "--points", "p.csv", "--stats=s.json", "f.dla"};
    const bool page = args.size() == 8;
    struct outcome {
        int status;
        bool begun;  // past the first glider
    };
    const auto runAt = [&](long long kilobytes) {
        for (const char* name : {"output.pov", "p.csv", "s.json", "v.html"}) fs::remove(dir / name);
        dla_test::run_options limited;
        limited.address_space_limit = kilobytes << 10;
        const auto r = runProgram(DLA_BINARY, args, dir.path, limited);
        return std::pair{outcome{r.status, fs::exists(dir / "s.json")}, r};
    };
    // The least limit that completes, and the least that gets past the first glider.
    long long low = 4 << 10, high = 1 << 20;
    ASSERT_EQ(runAt(high).first.status, 0);
    while (high - low > 16) {
        const long long mid = (low + high) / 2;
        (runAt(mid).first.status == 0 ? high : low) = mid;
    }
    const long long completes = high;
    low = 4 << 10;
    ASSERT_FALSE(runAt(low).first.begun);
    while (high - low > 16) {
        const long long mid = (low + high) / 2;
        (runAt(mid).first.begun ? high : low) = mid;
    }
    const long long first = high;
    int failed_part_way = 0;
    for (int i = 0; i <= 12; ++i) {
        const long long kilobytes = first + (completes - first) * i / 12;
        const auto [o, r] = runAt(kilobytes);
        SCOPED_TRACE(std::to_string(kilobytes) + " KB: " + r.err);
        if (o.status == 0 || !o.begun) continue;
        ASSERT_EQ(o.status, 8);
        ++failed_part_way;
        const std::string json = readAll(dir / "s.json");
        EXPECT_EQ(statsOutcome(json), "failed");
        const long gliders = statsNumber(json, "gliders");
        EXPECT_EQ(sceneGliders(readAll(dir / "output.pov")), gliders);
        EXPECT_EQ(pointsGliders(readAll(dir / "p.csv")), gliders);
        if (page) {
            EXPECT_EQ(pageParticles(readAll(dir / "v.html")), gliders + 1);
        }
        EXPECT_NE(r.err.find("dla: out of memory; the run failed after " + std::to_string(gliders) +
                             " of 3000 gliders, which every output holds; lower"),
                  std::string::npos);
        const auto counts = splitLines(r.out);
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(std::stol(counts.back()), gliders);
    }
    EXPECT_GE(failed_part_way, 3) << "between " << first << " and " << completes << " KB";
}

// A full disk part way (a file size limit the points file meets first, its rows being longer than
// the scene's lines): status 6, and the scene taken back to the gliders the points file and the
// statistics hold, the failure line and the count lines naming them (the count line of the join
// that failed is never written).
TEST(RunOutputs, AFullDiskLeavesEveryOutputInStep) {
    scratch_dir dir;
    writeAll(dir / "f.dla", "randomize 5 do 3000 seed 0 0 0 rule 1 s 0.5 0 x\n");
    dla_test::run_options limited;
    limited.file_size_limit = 30000;
    const auto r = runProgram(DLA_BINARY, {"--points", "p.csv", "--stats=s.json", "f.dla"}, dir.path, limited);
    EXPECT_EQ(r.status, 6) << r.err;
    const std::string json = readAll(dir / "s.json");
    EXPECT_EQ(statsOutcome(json), "failed");
    const long gliders = statsNumber(json, "gliders");
    EXPECT_GT(gliders, 100);
    EXPECT_EQ(pointsGliders(readAll(dir / "p.csv")), gliders);
    EXPECT_EQ(sceneGliders(readAll(dir / "output.pov")), gliders);
    EXPECT_EQ(r.out, dla_test::expectedConsole(static_cast<int>(gliders)));
    EXPECT_NE(r.err.find("dla: writing the points file \"p.csv\" failed: File too large; the file holds only the lines"
                         " written before, so make room and run again; the run failed after " +
                         std::to_string(gliders) + " of 3000 gliders, which every output holds\n"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace dla
