// Messages: every byte from the input shown printable, each message one line.
#include "messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace dla {
namespace {

using namespace std::string_literals;

TEST(Messages, PrintableEscapesEveryByteThatIsNot) {
    const struct {
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"focus", "focus"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"a\0b"s, "a\\0b"},
        {"\xff\xfe\x80\x7f", "\\xff\\xfe\\x80\\x7f"},
        {"tab\there\nand\rthere", "tab\\there\\nand\\rthere"},
        {"back\\slash", "back\\\\slash"},
        {"\"quoted\"", "\"quoted\""},
        {"caf\xc3\xa9", "caf\\xc3\\xa9"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.bytes), c.shown) << c.shown;
    // Long words end in an ellipsis after the first bytes; a cut never splits an escape.
    EXPECT_EQ(printable(std::string(41, 'w')), std::string(40, 'w') + "...");
    EXPECT_EQ(printable(std::string(40, 'w')), std::string(40, 'w'));
    EXPECT_EQ(printable(std::string(50, '\x1b'), 2), "\\x1b\\x1b...");
    EXPECT_EQ(dla::quoted("a\0"s), "\"a\\0\"");
}

// One quoting for every word and name a message shows: printable, with a double quote inside
// escaped so that the quoted text ends where it seems to; names are cut only when very long.
TEST(Messages, QuotingIsOneRule) {
    const struct {
        std::string bytes, quoted;
    } cases[] = {
        {"plain.csv", "\"plain.csv\""},
        {"with space.ply", "\"with space.ply\""},
        {"a\nb.csv", "\"a\\nb.csv\""},
        {"q\"uote\\.csv", "\"q\\\"uote\\\\.csv\""},
        {"tab\t\x7f\xc3\xa9", "\"tab\\t\\x7f\\xc3\\xa9\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dla::quoted(c.bytes), c.quoted);
        EXPECT_EQ(quotedName(c.bytes), c.quoted);
    }
    const auto between_quotes = [](const std::string& text) { return std::string(1, '"').append(text).append(1, '"'); };
    EXPECT_EQ(dla::quoted(std::string(41, 'w')), between_quotes(std::string(40, 'w') + "..."));
    EXPECT_EQ(quotedName(std::string(200, 'n')), between_quotes(std::string(200, 'n')));
    EXPECT_EQ(quotedName(std::string(201, 'n')), between_quotes(std::string(200, 'n') + "..."));
    EXPECT_EQ(shortNumber(0.5), "0.5");
    EXPECT_EQ(shortNumber(1e30), "1e+30");
    // A float takes the digits it needs to read back as itself, so that a refused value never
    // shows as one within its limit (214748.37 reads as 214748.375, beyond 214748.36).
    for (const auto& [v, text] : std::vector<std::pair<float, std::string>>{
             {0.5f, "0.5"}, {0.0001f, "0.0001"}, {1e-05f, "1e-05"}, {214748.37f, "214748.38"},
             {16777217.0f, "16777216"}, {1.0f / 3.0f, "0.33333334"}}) {
        EXPECT_EQ(dla::floatNumber(v), text);
        EXPECT_EQ(std::strtof(dla::floatNumber(v).c_str(), nullptr), v);
    }
}

// What a message says reaches its stream as one line that starts "dla: ", whatever it holds.
TEST(Messages, EachMessageIsOneLineOfPrintableBytes) {
    dla_test::scratch_dir dir;
    const std::string path = (dir / "err").string();
    std::FILE* to = std::fopen(path.c_str(), "w+");
    ASSERT_NE(to, nullptr);
    messages say(to, "f\x1b.dla");
    say.atLine(3, "text with a raw \x1b and a \0 in it"s);
    say.inFile("plain");
    say.warn(-1, "no place", "brief one");
    say.warn(0, "the file", "brief two");
    say.warn(7, "line seven", "brief three");
    std::fclose(to);
    EXPECT_EQ(dla_test::readAll(path),
              "dla: f\\x1b.dla:3: text with a raw \\x1b and a \\0 in it\n"
              "dla: f\\x1b.dla: plain\n"
              "dla: warning: no place\n"
              "dla: f\\x1b.dla: warning: the file\n"
              "dla: f\\x1b.dla:7: warning: line seven\n");
    EXPECT_EQ(say.warnings(), (std::vector<std::string>{"brief one", "brief two", "brief three"}));
}

// A variable file whose stopping word holds NUL, ESC and bytes above 127, named with an ESC
// itself: every line on stderr is whole and printable, and the run goes on.
TEST(Messages, BinaryInputGivesPrintableLines) {
    dla_test::scratch_dir dir;
    const std::string name = "bin\x1b.dla";
    dla_test::writeAll(dir / name, "randomize 2 do 5 seed 0 0 0\nrule 1 s 0.5 0 x\n\x1b[2J\0\xff\xc3(\x01 more"s);
    for (const char* summary : {"-q", "--summary"}) {
        const auto r = dla_test::runProgram(DLA_BINARY, {summary, name}, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.back(), '\n');
        for (const std::string& line : dla_test::splitLines(r.err)) {
            EXPECT_EQ(line.rfind("dla: ", 0), 0u) << line;
            for (char c : line) EXPECT_TRUE(c >= 32 && c <= 126) << line;
        }
        EXPECT_NE(r.err.find("dla: bin\\x1b.dla:3: warning: reading stopped at \"\\x1b[2J\\0\\xff\\xc3(\\x01\""),
                  std::string::npos)
            << r.err;
    }
}

}  // namespace
}  // namespace dla

namespace dla {
namespace {

// Every message of the built program that names a file quotes it the one way, whatever bytes
// the name holds: a double quote, a backslash, a space, a control byte.
TEST(Messages, EveryFileNameInTheProgramsMessagesIsQuotedTheOneWay) {
    const std::string odd = "nodir/a\"b\\c\x01";  // no such folder, so each file is refused
    const std::string shown = "\"nodir/a\\\"b\\\\c\\x01";
    const std::string good = "do 3 seed 0 0 0 rule 1 s 0.5 0 x\n";
    const struct {
        const char* what;
        std::string file;  // the variable file's text
        std::vector<std::string> args;
        std::string name_shown;
    } cases[] = {
        {"scene", "do 3 seed 0 0 0 rule 1 s 0.5 0 x outfile " + odd + ".pov\n", {"f.dla"}, shown + ".pov\""},
        {"points", good, {"--points", odd + " d.csv", "f.dla"}, shown + " d.csv\""},
        {"statistics", good, {"--stats=" + odd + " d.json", "f.dla"}, shown + " d.json\""},
        {"page", good, {"--view", odd + " d.html", "f.dla"}, shown + " d.html\""},
        {"page", good, {"--view", odd + " d.html", "f.dla"}, shown + " d.html\""},
        {"variable file", good, {odd + " d.dla"}, shown + " d.dla\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dla_test::scratch_dir dir;
        dla_test::writeAll(dir / "f.dla", c.file);
        const dla_test::program_result r = dla_test::runProgram(DLA_BINARY, c.args, dir.path);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.name_shown), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x01'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }

    // The same name as another live run's scene: the refusal names it, and its holder, alike.
    dla_test::scratch_dir dir;
    const std::string name = "a\"b\\c\x01.pov";
    dla_test::writeAll(dir / "f.dla", "do 3 seed 0 0 0 rule 1 s 0.5 0 x outfile " + name + "\n");
    dla_test::held_run held = dla_test::startHeld({"-q", "f.dla"}, dir.path);
    const dla_test::program_result refused = dla_test::runProgram(DLA_BINARY, {"-q", "f.dla"}, dir.path);
    held.release();
    EXPECT_EQ(held.program.finish().status, 0);
    EXPECT_EQ(refused.status, 5);
    EXPECT_NE(refused.err.find("the scene file \"a\\\"b\\\\c\\x01.pov\" is being written by another run (process " +
                               std::to_string(held.program.pid) + ")"),
              std::string::npos)
        << refused.err;
}

}  // namespace
}  // namespace dla
