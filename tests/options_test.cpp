// The command line: options before the variable file, -- before a file named like an option,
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
