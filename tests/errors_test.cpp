// Bad input and faults through the built program: one message line, its exit status, stdout
// as it should be, and a file system left as it was by every refusal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dla_test::expectedConsole;
using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::splitLines;
using dla_test::writeAll;

using dla_test::parse_line;

const std::string default_header =
    "#include \"colors.inc\"\n"
    "camera { location <10, 10, 10> look_at <0, 0, 0> }\n"
    "background { color White }\n"
    "light_source { <10, 10, 10> color White }\n";

// Every file and folder below root, with the contents of the files.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> seen;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        seen[name] = e.is_regular_file() ? readAll(e.path()) : std::string("<folder>");
    }
    return seen;
}

using dla_test::PrintTo;

struct refusal {
    const char* name;
    std::string file;               // f.dla's contents
    std::vector<std::string> args;  // the command line after the program's name
    int status;
    bool parsed;          // stdout holds the parse line (and nothing more)
    std::string where;    // what follows "dla: " up to the message proper
    std::vector<std::string> words;  // what the message must say
};

std::string longWord(size_t n) { return std::string(n, 'w'); }

const std::vector<refusal>& refusals() {
    static const std::vector<refusal> cases = {
        // The variable file cannot be read: nothing is parsed.
        {"MissingFile", "", {"missing.dla"}, 2, false, "", {"cannot read the variable file \"missing.dla\"", "No such file"}},
        {"Folder", "", {"sub"}, 2, false, "", {"\"sub\"", "folder"}},
        {"NoArgumentAndNoDefaultDla", "", {}, 2, false, "", {"\"default.dla\"", "No such file", "dla coral.dla"}},
        // Refused while parsing: before the parse line.
        {"InfiniteThreshold", "seed 0 0 0\noutfile out.pov\nthreshold 1e39\n", {"f.dla"}, 3, false, "f.dla:3: ",
         {"\"threshold\"", "range of a float"}},
        {"InfiniteSeedOnItsOwnLine", "outfile out.pov\nseed 0 0\n\n-1e39\n", {"f.dla"}, 3, false, "f.dla:4: ", {"\"seed\""}},
        {"InfiniteRadius", "outfile out.pov seed 0 0 0 rule 1 s 1e400 0 x", {"f.dla"}, 3, false, "f.dla:1: ", {"\"rule\""}},
        {"LongOutfile", "seed 0 0 0\noutfile " + longWord(255) + "\n", {"f.dla"}, 3, false, "f.dla:2: ",
         {"\"outfile\"", "254 bytes"}},
        {"LongStyle", "outfile out.pov seed 0 0 0\n\nrule 1 s 1 0\n" + longWord(300), {"f.dla"}, 3, false, "f.dla:4: ",
         {"\"rule\"", "254 bytes"}},
        {"LongWordInKeywordPlace", "outfile out.pov seed 0 0 0\n" + longWord(255), {"f.dla"}, 3, false, "f.dla:2: ",
         {"254 bytes"}},
        // Refused after the defaults.
        {"NoSeed", "outfile out.pov\ndo 5\n", {"f.dla"}, 4, true, "f.dla: ", {"no seed particle"}},
        {"FewerSeedsThanMinadja", "outfile out.pov seed 0 0 0 seed 1 0 0 minadja 3", {"f.dla"}, 4, true, "f.dla: ",
         {"2 seed particles", "\"minadja\" is 3"}},
        // The reach with the defaults is max(4, 2 sqrt 2) + 1 + 0.05 = 5.05.
        {"SeedBeyondReach", "outfile out.pov seed 5.1 0 0 seed 0 -6 0", {"f.dla"}, 4, true, "f.dla: ",
         {"every seed particle", "5.05"}},
        // With releaseoffset 10: max(12, 10 sqrt 2) + 1.05 = 15.1921.
        {"SeedBeyondWiderReach", "outfile out.pov releaseoffset 10 seed 0 0 15.3", {"f.dla"}, 4, true, "f.dla: ",
         {"15.1921"}},
        {"TooFewSeedsWithinReach", "outfile out.pov minadja 2 seed 0 0 0 seed 100 0 0", {"f.dla"}, 4, true, "f.dla: ",
         {"only 1 seed particle lies", "\"minadja\" is 2"}},
        {"TurnOfTenThousandth", "outfile out.pov seed 0 0 0\nturn 5\nturn\n0.0001\n", {"f.dla"}, 3, true, "f.dla:3: ",
         {"\"turn\" 0.0001", "too small", "just below 0.0001"}},
        {"TurnWordAfterTheTurnKeyword", "outfile out.pov seed 0 0 0\nturn 0.00001\nrule 1 s 1 0\nturn\n", {"f.dla"}, 3,
         true, "f.dla:2: ", {"\"turn\" 1e-05", "too small"}},
        {"TurnTooLarge", "outfile out.pov seed 0 0 0 turn 214748.37", {"f.dla"}, 3, true, "f.dla:1: ",
         {"too large", "214748.36"}},
        {"RulePointAboveWhen", "outfile out.pov seed 0 0 0\nrule 1 s 1 0 a\nrule 1 c 0.1 0 2 b\n", {"f.dla"}, 3, true,
         "f.dla:3: ", {"point 2", "from 0 (the glider) to 1"}},
        {"TrianglePointAboveWhen", "outfile out.pov maxadja 3 seed 0 0 0\nrule 2 t 0 0 1 3 b\n", {"f.dla"}, 3, true,
         "f.dla:2: ", {"point 3"}},
        {"CylinderOnTheGliderTwice", "outfile out.pov seed 0 0 0\nrule 1 c 0.1 0 0 x\n", {"f.dla"}, 3, true,
         "f.dla:2: ", {"same point", "0 and 0"}},
        {"CylinderOnOneAndNegative", "outfile out.pov seed 0 0 0\n\nrule 1 c 0.1 1 -1 x\n", {"f.dla"}, 3, true,
         "f.dla:3: ", {"same point", "1 and -1"}},
        {"CylinderOnTwoNegatives", "outfile out.pov maxadja 2 seed 0 0 0 rule 2 c 0.1 -5 -2 x", {"f.dla"}, 3, true,
         "f.dla:1: ", {"same point"}},
        // The scene file cannot be opened: after the parse line, nothing created.
        {"SceneFolderMissing", "seed 0 0 0\noutfile nodir/x.pov\n", {"f.dla"}, 5, true, "f.dla:2: ",
         {"cannot write the scene file \"nodir/x.pov\"", "No such file"}},
        {"SceneNamedBeforeAnOutfileWord", "seed 0 0 0\noutfile nodir/x.pov\nrule 1 s 1 0\noutfile\n", {"f.dla"}, 5,
         true, "f.dla:2: ", {"\"nodir/x.pov\""}},
        {"SceneIsAFolder", "seed 0 0 0 outfile sub", {"f.dla"}, 5, true, "f.dla:1: ", {"\"sub\"", "it is a folder"}},
        {"SceneIsTheVariableFile", "seed 0 0 0\n\noutfile ./f.dla\n", {"f.dla"}, 5, true, "f.dla:3: ",
         {"variable file itself"}},
        {"VariableFileIsTheDefaultScene", "seed 0 0 0", {"output.pov"}, 5, true, "output.pov: ",
         {"\"output.pov\"", "variable file itself"}},
        // A write that fails: stop at once.
        // A second points file would replace the first: refused like any wrong command line.
        {"SecondPointsFile", "seed 0 0 0 do 5 outfile out.pov", {"--points", "a.csv", "f.dla", "--points", "b.vtk"}, 2,
         false, "", {"--points is given twice, as \"a.csv\" and \"b.vtk\"", "give it once"}},
        {"SecondPage", "seed 0 0 0 do 5 outfile out.pov", {"--view=a.html", "--view", "b.html", "f.dla"}, 2, false, "",
         {"--view is given twice"}},
        {"FullDevice", "seed 0 0 0 do 5 outfile /dev/full", {"f.dla"}, 6, true, "", {"\"/dev/full\"", "No space left"}},
    };
    return cases;
}

class Refusal : public ::testing::TestWithParam<refusal> {};

// Once with no scene file and once with one that must keep its contents.
TEST_P(Refusal, OneMessageTheStatusAndNothingWritten) {
    const refusal& c = GetParam();
    for (bool scene_exists : {false, true}) {
        SCOPED_TRACE(scene_exists ? "scene file exists" : "no scene file");
        scratch_dir dir;
        fs::create_directory(dir / "sub");
        writeAll(dir / "sub" / "inside", "a file in a folder\n");
        writeAll(dir / (c.args.empty() || c.args[0] != "output.pov" ? "f.dla" : "output.pov"), c.file);
        if (scene_exists) {
            writeAll(dir / "out.pov", "keep me\n");
            if (!fs::exists(dir / "output.pov")) writeAll(dir / "output.pov", "keep me too\n");
        }
        const auto before = snapshot(dir.path);
        const auto r = runProgram(DLA_BINARY, c.args, dir.path);
        EXPECT_EQ(r.status, c.status);
        // A device that takes nothing fails at the first glider's lines, before its count line.
        EXPECT_EQ(r.out, c.parsed ? parse_line : "");
        EXPECT_EQ(snapshot(dir.path), before);
        // One line, "dla: ", the place, the words.
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.err.rfind("dla: " + c.where, 0), 0u) << r.err;
        for (const auto& w : c.words) EXPECT_NE(r.err.find(w), std::string::npos) << "missing \"" << w << "\" in " << r.err;
    }
}


INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(refusals()), dla_test::case_name{});

// Settings just inside each limit pass the check they are near; the run then stops at the
// missing seed, which shows that they got that far.
TEST(Limits, ValuesJustInsideEachLimitPass) {
    const std::string inside[] = {
        "turn 0.00011",
        "turn 214748.36",
        "outfile " + longWord(254),
        "threshold 3.4e38",
        "rule 1 c 0.1 0 1 x rule 2 c 0.1 0 5 y rule 3 c 1 0 0 z",  // rules for 2 and 3 never fire
        "rule 1 c 0.1 -1 0 x rule 1 t 0 1 1 1 y",
    };
    for (const std::string& text : inside) {
        scratch_dir dir;
        writeAll(dir / "f.dla", text);
        const auto r = runProgram(DLA_BINARY, {"f.dla"}, dir.path);
        EXPECT_EQ(r.status, 4) << text << "\n" << r.err;
        EXPECT_EQ(r.out, parse_line) << text;
        EXPECT_NE(r.err.find("no seed particle"), std::string::npos) << r.err;
    }
}

TEST(Permissions, UnreadableVariableFile) {
    if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    scratch_dir dir;
    writeAll(dir / "locked.dla", "seed 0 0 0");
    fs::permissions(dir / "locked.dla", fs::perms::none);
    const auto r = runProgram(DLA_BINARY, {"locked.dla"}, dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
}

TEST(Permissions, ReadOnlySceneFileKeepsItsContents) {
    if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    scratch_dir dir;
    writeAll(dir / "f.dla", "seed 0 0 0 outfile ro.pov");
    writeAll(dir / "ro.pov", "keep me\n");
    fs::permissions(dir / "ro.pov", fs::perms::owner_read);
    const auto r = runProgram(DLA_BINARY, {"f.dla"}, dir.path);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, parse_line);
    EXPECT_EQ(readAll(dir / "ro.pov"), "keep me\n");
}

// Where the parse stops early the run goes on as before; one warning names the line and word.
struct early_stop {
    const char* name;
    const char* tail;  // appended to a file that runs
    std::string where;
    std::vector<std::string> words;
};

class EarlyStop : public ::testing::TestWithParam<early_stop> {};

TEST_P(EarlyStop, WarnsOnceAndChangesNothingElse) {
    const std::string base = "randomize 4\ndo 12\nseed 0 0 0\nrule 1 s 0.5 0 x\n";
    scratch_dir plain_dir, noted_dir;
    writeAll(plain_dir / "f.dla", base);
    writeAll(noted_dir / "f.dla", base + GetParam().tail);
    const auto plain = runProgram(DLA_BINARY, {"f.dla"}, plain_dir.path);
    const auto noted = runProgram(DLA_BINARY, {"f.dla"}, noted_dir.path);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(noted.status, 0);
    EXPECT_EQ(noted.out, expectedConsole(12));
    EXPECT_EQ(noted.out, plain.out);
    EXPECT_EQ(readAll(noted_dir / "output.pov"), readAll(plain_dir / "output.pov"));
    EXPECT_EQ(noted.err.find('\n'), noted.err.size() - 1) << noted.err;
    EXPECT_EQ(noted.err.rfind("dla: " + GetParam().where + "warning: ", 0), 0u) << noted.err;
    for (const auto& w : GetParam().words) EXPECT_NE(noted.err.find(w), std::string::npos) << noted.err;
}

const early_stop early_stops[] = {
    {"NotesAfterTheLastKeyword", "\nThese are notes: do 5000 and seed 9 9 9.\n", "f.dla:6: ", {"\"These\"", "not a keyword"}},
    {"CapitalisedKeyword", "Seed 5 5 5\n", "f.dla:5: ", {"\"Seed\"", "lower case"}},
    {"WordWhereANumberBelongs", "velocity\n\nfast do 5000\n", "f.dla:7: ", {"\"fast\""}},
    {"FractionAfterAnInteger", "maxadja 1.5\n", "f.dla:5: ", {"\".5\""}},
    {"FileEndsBeforeAValue", "do", "f.dla:5: ", {"\"do\"", "missing"}},
    {"FileEndsAfterAKeyword", "\nbackground", "f.dla:6: ", {"\"background\""}},
};


INSTANTIATE_TEST_SUITE_P(Cases, EarlyStop, ::testing::ValuesIn(early_stops), dla_test::case_name{});

// Two seeds at one place: a glider that touches one touches both, and its cylinder between
// them has no length. Such cylinders are left out and counted; every other line is written.
TEST(DegenerateCylinder, LeftOutAndCountedOnce) {
    scratch_dir dir;
    writeAll(dir / "f.dla", "randomize 6 do 15 minadja 2 maxadja 2 seed 0 0 0 seed 0 0 0 rule 2 c 0.1 1 2 x");
    const auto r = runProgram(DLA_BINARY, {"f.dla"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expectedConsole(15));
    const std::string scene = readAll(dir / "output.pov");
    ASSERT_EQ(scene.substr(0, default_header.size()), default_header);
    const auto lines = splitLines(scene.substr(default_header.size()));
    for (const auto& l : lines) EXPECT_EQ(l.rfind("cylinder { <", 0), 0u) << l;
    // Every glider fires the rule once, so the lines written and those left out make 15.
    const long left_out = 15 - static_cast<long>(lines.size());
    ASSERT_GE(left_out, 1);
    const std::string expected = "dla: warning: " + std::to_string(left_out) + (left_out == 1 ? " cylinder was" : " cylinders were") + " left out of \"output.pov\"";
    EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

TEST(Usage, HelpAndVersion) {
    scratch_dir dir;
    for (const char* flag : {"-h", "--help"}) {
        const auto r = runProgram(DLA_BINARY, {flag}, dir.path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("usage: dla [OPTIONS] [--] [FILE]\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("man dla"), std::string::npos);
        EXPECT_NE(r.out.find("default.dla"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    const auto v = runProgram(DLA_BINARY, {"--version"}, dir.path);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "dla " DLA_VERSION "\n");
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(Usage, AFileNamedLikeAnOptionIsGivenWithItsFolder) {
    scratch_dir dir;
    writeAll(dir / "--help", "do 2 randomize 1 seed 0 0 0");
    const auto r = runProgram(DLA_BINARY, {"./--help"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expectedConsole(2));
    EXPECT_EQ(readAll(dir / "output.pov"), default_header);
}

// Every rule fires for every glider and writes a long line, so lines often straddle pages.
std::string busyFile(int particles) {
    std::string f = "randomize 5\ndo " + std::to_string(particles) + "\nseed 0 0 0\n";
    for (int i = 0; i < 8; ++i) f += "rule 1 s 0.5 0 pigment{color_Red}" + std::string(200, '_') + "\n";
    return f;
}

const std::string busySphere = "sphere { <#, #, #>, 0.5 pigment{color Red}" + std::string(200, ' ') + " }";

// Header and whole lines only, and as many primitive lines as the gliders counted on stdout
// draw: 8 for each, and of a glider after them, uncounted, the lines written before a failure.
void expectWholeLines(const std::string& scene, const std::string& out) {
    ASSERT_FALSE(scene.empty());
    EXPECT_EQ(scene.back(), '\n');
    ASSERT_EQ(scene.substr(0, default_header.size()), default_header);
    const auto lines = splitLines(scene.substr(default_header.size()));
    for (const auto& l : lines) ASSERT_TRUE(dla_test::matchesForm(l, busySphere)) << l;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    const auto console = splitLines(out);
    ASSERT_GE(console.size(), 2u);
    const long counted = std::stol(console.back());
    EXPECT_EQ(out, expectedConsole(static_cast<int>(counted)));
    EXPECT_GE(static_cast<long>(lines.size()), 8 * counted);
    EXPECT_LT(static_cast<long>(lines.size()), 8 * (counted + 1));
}

class StoppedBySignal : public ::testing::TestWithParam<int> {};

TEST_P(StoppedBySignal, LeavesTheHeaderAndWholeLines) {
    const int sig = GetParam();
    scratch_dir dir;
    writeAll(dir / "busy.dla", busyFile(2000000));
    auto started = dla_test::startProgram(DLA_BINARY, {"busy.dla"}, dir.path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto written = [&] {
        std::error_code missing;
        const auto n = fs::file_size(dir / "output.pov", missing);
        return missing ? 0 : n;
    };
    while (written() < 400000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(started.pid, sig);
    // A run that would not stop is ended for good, and the test fails.
    bool ended = false;
    for (int i = 0; i < 2500 && !ended; ++i) {
        int wstatus = 0;
        const pid_t got = waitpid(started.pid, &wstatus, WNOHANG);
        if (got == started.pid) {
            ended = true;
            EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == sig) << wstatus;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (!ended) {
        kill(started.pid, SIGKILL);
        started.finish();
        FAIL() << "the run did not stop on signal " << sig;
    }
    const std::string out = readAll(started.out_path), err = readAll(started.err_path);
    // Off a terminal too, the one line that says how far the run got.
    EXPECT_TRUE(dla_test::matchesForm(err, "dla: stopped after # of 2000000 gliders; \"output.pov\" holds only complete lines, and renders\n")) << err;
    expectWholeLines(readAll(dir / "output.pov"), out);
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// A file size limit makes a write fail part way through a line, as a full disk would: the run
// stops at once and the file keeps the whole lines before it.
TEST(WriteFailure, MidRunKeepsWholeLinesAndStops) {
    scratch_dir dir;
    writeAll(dir / "busy.dla", busyFile(400));
    dla_test::run_options limited;
    limited.file_size_limit = 20000;
    const auto r = runProgram(DLA_BINARY, {"busy.dla"}, dir.path, limited);
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.err.rfind("dla: writing the scene file \"output.pov\" failed: File too large", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    const std::string scene = readAll(dir / "output.pov");
    EXPECT_LE(scene.size(), 20000u);
    EXPECT_GT(scene.size(), 20000u - 300);  // only the line that did not fit is missing
    expectWholeLines(scene, r.out);
    EXPECT_LT(splitLines(r.out).size(), 400u);
}

}  // namespace

namespace {

using dla_test::address_sanitizer;

constexpr const char* out_of_memory_message =
    "dla: out of memory; lower \"do\", use fewer seeds or a smaller variable file, or allow the run more memory\n";

// Three million seeds take about 100 MB; with 100 MB of address space an allocation fails.
TEST(OutOfMemory, OneMessageAndItsStatus) {
    if (address_sanitizer) GTEST_SKIP() << "the sanitizer needs more address space than the limit";
    scratch_dir dir;
    std::string seeds;
    for (int i = 0; i < 3000000; ++i) seeds += "seed 0 0 0\n";
    writeAll(dir / "f.dla", seeds);
    dla_test::run_options limited;
    limited.address_space_limit = 100LL << 20;
    const auto r = runProgram(DLA_BINARY, {"f.dla"}, dir.path, limited);
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.err, out_of_memory_message);
    EXPECT_FALSE(fs::exists(dir / "output.pov"));
}

// In a tight address space the threads (each stack takes 8 MB of it) or the workers' memory
// cannot all be had: the run goes on with what it has, says so, and writes the one-thread run's
// bytes, or ends with the message; it never aborts.
TEST(OutOfMemory, ThreadsWithoutRoomLeaveTheOneThreadBytes) {
    if (address_sanitizer) GTEST_SKIP() << "the sanitizer needs more address space than the limit";
    const std::string file = "randomize 1 do 2500 seed 0 0 0 rule 1 s 0.5 0 pigment{color_White}";
    scratch_dir one;
    writeAll(one / "f.dla", file);
    const auto alone = runProgram(DLA_BINARY, {"-j", "1", "f.dla"}, one.path);
    ASSERT_EQ(alone.status, 0);
    int whole = 0, warned = 0;
    for (const long long megabytes : {40, 60, 80, 120, 160}) {
        scratch_dir dir;
        writeAll(dir / "f.dla", file);
        dla_test::run_options limited;
        limited.address_space_limit = megabytes << 20;
        const auto r = runProgram(DLA_BINARY, {"-j", "8", "f.dla"}, dir.path, limited);
        if (r.status == 0) {
            ++whole;
            EXPECT_EQ(r.out, alone.out) << megabytes << " MB";
            // Said aloud when it went on with fewer threads: one warning line, or nothing.
            if (!r.err.empty()) {
                ++warned;
                EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
                EXPECT_EQ(r.err.rfind("dla: warning: ", 0), 0u) << r.err;
                EXPECT_NE(r.err.find("for lack of memory"), std::string::npos) << r.err;
            }
            EXPECT_EQ(readAll(dir / "output.pov"), readAll(one / "output.pov")) << megabytes << " MB";
        } else {
            EXPECT_EQ(r.status, 8) << megabytes << " MB";
            EXPECT_EQ(r.err, out_of_memory_message) << megabytes << " MB";
        }
    }
    EXPECT_GT(whole, 0);
    EXPECT_GT(warned, 0) << "no run was short of room for its workers";
}

}  // namespace

namespace {

// -n 0 stands for "do 0", the default 100 gliders: the run grows them, and says so once, naming
// the option; a count from the file alone, or a later -n, says nothing.
TEST(CountOverride, ZeroOrLessIsSaidAndGrowsTheDefault) {
    const struct {
        std::vector<std::string> args;
        std::string err;
        int gliders;
    } cases[] = {
        {{"-n", "0"}, "dla: warning: -n \"0\": a count of 0 or less grows the default 100 gliders, as \"do\" does in a"
                      " variable file; give 1 or more for another count\n", 100},
        {{"--set", "do=-5"}, "dla: warning: --set \"do=-5\": a count of 0 or less grows the default 100 gliders, as"
                             " \"do\" does in a variable file; give 1 or more for another count\n", 100},
        {{"-n", "0", "-n", "7"}, "", 7},
        {{}, "", 100},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        writeAll(dir / "f.dla", "do 0 seed 0 0 0 outfile out.pov rule 1 s 0.5 0 x\n");
        std::vector<std::string> args = c.args;
        args.push_back("f.dla");
        const auto r = runProgram(DLA_BINARY, args, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, expectedConsole(c.gliders));
    }
}

}  // namespace
