// The command line: options anywhere before --, the overrides, standard input and output,
// unknown options refused, and the help text complete in itself.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "varfile.h"

namespace dla {
namespace {

using dla_test::expectedConsole;
using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::writeAll;

options parsed(std::vector<const char*> args, bool ok = true, std::string* error = nullptr) {
    args.insert(args.begin(), "dla");
    options o;
    std::string why;
    EXPECT_EQ(parseOptions(static_cast<int>(args.size()), args.data(), o, why), ok) << why;
    if (error != nullptr) *error = why;
    return o;
}

TEST(Options, Parsing) {
    EXPECT_EQ(parsed({}).varfile, "default.dla");
    EXPECT_FALSE(parsed({}).varfile_given);
    // Options after the file count; a second file is kept aside for its warning.
    const options q = parsed({"-q", "f.dla", "--summary", "g.dla", "-j", "3", "--", "-h"});
    EXPECT_TRUE(q.quiet && q.summary && q.varfile_given);
    EXPECT_EQ(q.varfile, "f.dla");
    EXPECT_EQ(q.threads, 3);
    EXPECT_FALSE(q.help);
    EXPECT_EQ(q.ignored, (std::vector<std::string>{"g.dla", "-h"}));
    // The overrides in their order, each with its option; short ones take their value joined too.
    const options o = parsed({"-n500", "f.dla", "--set=seed=1 2 3", "-o", "b.pov", "--randomize", "4", "--set", "do 9"});
    std::vector<std::string> texts;
    for (const override_setting& v : o.overrides) texts.push_back(v.option + "|" + v.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"-n|do 500", "--set|seed 1 2 3", "-o|outfile b.pov",
                                               "--randomize|randomize 4", "--set|do 9"}));
    EXPECT_TRUE(parsed({"--quiet"}).quiet);
    EXPECT_EQ(parsed({"--", "-odd.dla", "x"}).varfile, "-odd.dla");
    EXPECT_EQ(parsed({"-q", "--", "--help"}).varfile, "--help");
    EXPECT_FALSE(parsed({"--", "--help"}).help);
    EXPECT_EQ(parsed({"-"}).varfile, "-");
    std::string error;
    parsed({"--bogus", "f.dla"}, false, &error);
    EXPECT_EQ(error, "unknown option \"--bogus\"");
    parsed({"-\x1b[2J"}, false, &error);
    EXPECT_EQ(error, "unknown option \"-\\x1b[2J\"");
    parsed({"f.dla", "--bogus"}, false, &error);
    EXPECT_EQ(error, "unknown option \"--bogus\"");
    parsed({"f.dla", "-n"}, false, &error);
    EXPECT_EQ(error, "the option -n needs a value");
    // A JSON name after a bare --stats is its file mistyped, never the variable file.
    parsed({"--stats", "S.JSON", "f.dla"}, false, &error);
    EXPECT_EQ(error, "--stats takes its file only after \"=\", so \"S.JSON\" would be read as the variable file;"
                     " write --stats=S.JSON");
    EXPECT_TRUE(parsed({"--stats", "f.dla"}).stats);
}

TEST(Options, UnknownOptionIsRefusedWithTheUsageLine) {
    scratch_dir dir;
    writeAll(dir / "f.dla", "seed 0 0 0");
    const auto r = runProgram(DLA_BINARY, {"--bogus", "f.dla"}, dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dla: unknown option \"--bogus\"; usage: dla [OPTIONS] [--] [FILE] (see dla --help)\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "output.pov"));
}

TEST(Options, DoubleDashReadsAFileNamedLikeAnOption) {
    scratch_dir dir;
    writeAll(dir / "-odd.dla", "do 3 randomize 1 seed 0 0 0 rule 1 s 0.5 0 x outfile odd.pov");
    const auto r = runProgram(DLA_BINARY, {"--", "-odd.dla"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expectedConsole(3));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dla_test::splitLines(readAll(dir / "odd.pov")).size(), 7u);
}

// -q drops every console line; the scene is the same to the byte and stderr stays empty.
TEST(Options, QuietDropsTheConsoleLinesAndNothingElse) {
    const std::string file = "randomize 8 do 50 maxadja 2 seed 0 0 0 rule 1 s 0.5 0 a rule 2 c 0.1 1 2 b";
    scratch_dir loud, quiet;
    writeAll(loud / "f.dla", file);
    writeAll(quiet / "f.dla", file);
    const auto l = runProgram(DLA_BINARY, {"f.dla"}, loud.path);
    const auto q = runProgram(DLA_BINARY, {"-q", "f.dla"}, quiet.path);
    EXPECT_EQ(l.out, expectedConsole(50));
    EXPECT_EQ(q.status, 0);
    EXPECT_EQ(q.out, "");
    EXPECT_EQ(q.err, "");
    EXPECT_EQ(readAll(quiet / "output.pov"), readAll(loud / "output.pov"));
}

// A run in its own folder with f.dla (and in.dla for standard input) written there.
struct whole_run {
    dla_test::program_result r;
    std::string scene, points;  // output.pov (or the -o file) and p.csv
};

whole_run runIn(const std::string& file, const std::vector<std::string>& args, const std::string& scene_name) {
    scratch_dir dir;
    writeAll(dir / "f.dla", file);
    writeAll(dir / "in.dla", file);
    // Standard input from in.dla: runProgram gives /dev/null.
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" < in.dla", DLA_BINARY};
    shell.insert(shell.end(), args.begin(), args.end());
    whole_run w;
    w.r = runProgram("/bin/sh", shell, dir.path);
    w.scene = std::filesystem::exists(dir / scene_name) ? readAll(dir / scene_name) : "(none)";
    w.points = std::filesystem::exists(dir / "p.csv") ? readAll(dir / "p.csv") : "(none)";
    return w;
}

// Each command line against a run of a plain one on a file that says the same: status, console,
// messages, scene and points, byte for byte.
TEST(Options, CommandLinesAndTheFilesTheyStandFor) {
    const std::string file = "do 20 randomize 4 seed 0 0 0 rule 1 s 0.5 0 x\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string same_file;  // the file the plain run reads
        std::vector<std::string> same_args;
        std::string err;        // what the run with args says on standard error
        std::string scene = "output.pov";
    } cases[] = {
        {"options after the file", {"f.dla", "-j", "2", "-q"}, file, {"-q", "f.dla"}, ""},
        {"set appends", {"--set", "do=30", "f.dla"}, file + "do 30", {"f.dla"}, ""},
        {"short forms", {"f.dla", "-n", "30", "--randomize", "9", "-o", "big.pov"},
         file + "do 30 randomize 9 outfile big.pov", {"f.dla"}, "", "big.pov"},
        {"seed and rule add", {"--set", "seed 5 0 0", "--set=rule=1 c 0.1 0 1 y", "f.dla"},
         file + "seed 5 0 0 rule 1 c 0.1 0 1 y", {"f.dla"}, ""},
        {"the last wins", {"-n", "5", "f.dla", "--set", "do 7"}, file + "do 7", {"f.dla"}, ""},
        {"after --", {"--", "f.dla", "-n", "5"}, file, {"f.dla"},
         "dla: warning: the argument \"-n\" is ignored: dla reads one variable file, \"f.dla\"; put options before --,"
         " or remove it\n"
         "dla: warning: the argument \"5\" is ignored: dla reads one variable file, \"f.dla\"; put options before --,"
         " or remove it\n"},
        {"standard input", {"-", "-n", "30"}, file + "do 30", {"f.dla"}, ""},
        {"points on standard output", {"--points", "-", "f.dla"}, file, {"-q", "--points", "p.csv", "f.dla"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const whole_run got = runIn(file, c.args, c.scene);
        const whole_run want = runIn(c.same_file, c.same_args, c.scene);
        EXPECT_EQ(got.r.status, 0) << got.r.err;
        EXPECT_EQ(got.r.err, c.err);
        EXPECT_EQ(got.scene, want.scene);
        if (c.args[1] == "-") {
            EXPECT_EQ(got.r.out, want.points);  // the points, and no console line
        } else {
            EXPECT_EQ(got.r.out, want.r.out);
            EXPECT_EQ(got.points, want.points);
        }
    }
}

// A bad override, or a JSON name after --stats, is refused before the run: nothing is written.
TEST(Options, RefusedCommandLines) {
    const std::string file = "do 20 randomize 4 seed 0 0 0 rule 1 s 0.5 0 x\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
        bool parsed = true;  // refused after the file's "Parse complete." line, as the file's own would be
    } cases[] = {
        {{"f.dla", "-n", "abc"}, 3,
         "dla: -n \"abc\": \"abc\" is not a value of the kind \"do\" needs (integer); see dla --help\n", false},
        {{"--set", "colour=red", "f.dla"}, 3,
         "dla: --set \"colour=red\": \"colour\" is not a keyword; dla --help lists them\n", false},
        {{"f.dla", "--set", "turn=0.00001"}, 3,
         "dla: --set \"turn=0.00001\": \"turn\" 1e-05 is too small: a turn must be greater than 0.0001 and at most"
         " 214748.36 radians, and 0.0001 itself reads as a float just below 0.0001; write 0.00011 or more\n"},
        {{"f.dla", "--set", "rule 1 c 0.1 0 0 y"}, 3,
         "dla: --set \"rule 1 c 0.1 0 0 y\": the cylinder rule names the same point for both ends (0 and 0), a"
         " cylinder POV-Ray refuses; name two different points\n"},
        {{"f.dla", "-o", "no/such/folder.pov"}, 5,
         "dla: -o \"no/such/folder.pov\": cannot write the scene file \"no/such/folder.pov\": No such file or"
         " directory; check that its folder exists and may be written, or name another outfile\n"},
        {{"--stats", "s.json", "f.dla"}, 2,
         "dla: --stats takes its file only after \"=\", so \"s.json\" would be read as the variable file; write"
         " --stats=s.json; usage: dla [OPTIONS] [--] [FILE] (see dla --help)\n", false},
        {{"f.dla", "--points", "-.ply"}, 0, ""},  // a file of that name, not a stream
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        const whole_run got = runIn(file, c.args, "output.pov");
        EXPECT_EQ(got.r.status, c.status);
        EXPECT_EQ(got.r.err, c.err);
        if (c.status != 0) {
            EXPECT_EQ(got.r.out, c.parsed ? "Parse complete.  Beginning construction.\n" : "");
            EXPECT_EQ(got.scene, "(none)");
        }
    }
}

// The help text names every option, every exit status and every keyword, with no file beside it.
TEST(Options, HelpIsCompleteInItself) {
    scratch_dir dir;
    const auto r = runProgram(DLA_BINARY, {"--help", "--bogus"}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const option_help& o : option_table) EXPECT_NE(r.out.find(o.written), std::string::npos) << o.written;
    for (const keyword& k : keywords) {
        std::string word(1, ' ');
        word += k.name;
        word += ' ';
        EXPECT_NE(r.out.find(word), std::string::npos) << k.name;
    }
    for (const char* status : {"\n  0 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  5 ", "\n  6 ", "\n  128+N "})
        EXPECT_NE(r.out.find(status), std::string::npos) << status;
    for (const auto& line : dla_test::splitLines(r.out)) EXPECT_LE(line.size(), 100u) << line;
}

}  // namespace
}  // namespace dla
