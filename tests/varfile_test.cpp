/*
 * Feeds short texts to parseVariables and compares the settings, rules, seeds and report it gives
 * with values worked out by hand, or with strtod for random numbers. Most tests go through parse,
 * which copies the linked lists into vectors so that results can be indexed; files that touch only
 * settings go as tables through runCases. There the expected result is a default-constructed
 * settings with the case's change applied, and floats are compared by their bits. The parse is
 * checked before any defaults are filled in, so out-of-range values such as a threshold of -1 must
 * come through as written. applyDefaults is tested by itself on settings built in code, and the
 * keyword table and its lookups have tests of their own at the end.
 */
#include "varfile.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace dla {
namespace {

using stop = parse_report::stop_kind;
using error = parse_report::error_kind;

// What one parse gave, held by value so that it outlives the lists it was read from. Both vectors
// keep the lists' order, which puts the last rule or seed of the file at index 0.
struct parsed {
    settings s;
    std::vector<drawrule> rules;    // in traversal order
    std::vector<particle> seeds;    // in traversal order
    parse_report report;
};

// Runs the parse alone, without applyDefaults: a setting the file does not name keeps its initial
// value, such as -1 for min_adja.
parsed parse(const std::string& text) {
    parsed p;
    LList<drawrule> rules;
    LList<particle> seeds;
    p.report = parseVariables(text, p.s, rules, seeds);
    for (LListIter<drawrule> i(rules); !i.atEnd(); i.step()) p.rules.push_back(i.item());
    for (LListIter<particle> i(seeds); !i.atEnd(); i.step()) p.seeds.push_back(i.item());
    // The size field is kept apart from the links, so it is checked against the number of items
    // the iterator really reached.
    EXPECT_EQ(rules.size, static_cast<int32_t>(p.rules.size()));
    EXPECT_EQ(seeds.size, static_cast<int32_t>(p.seeds.size()));
    return p;
}

// Copies the bytes, because reading a float through a uint32_t pointer would break the aliasing
// rules. 0.0f gives 0 and -0.0f gives 0x80000000, which == on the floats would call equal.
uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Floats compared by their bits, so that -0 and 0 differ.
#define EXPECT_FLOAT_BITS(expected, actual) EXPECT_EQ(bits(expected), bits(actual))

// The trace adds the name in what to a failure, since the three checks alone would not tell camera
// from focus or light.
void expectSameParticle(const particle& a, const particle& b, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_FLOAT_BITS(a.x, b.x);
    EXPECT_FLOAT_BITS(a.y, b.y);
    EXPECT_FLOAT_BITS(a.z, b.z);
}

// Compares field by field, with the wanted settings first. A field that has no line here can
// change without any test that relies on this function noticing, so a new setting needs its line
// too.
void expectSameSettings(const settings& want, const settings& got) {
    EXPECT_EQ(want.num_particles, got.num_particles);
    EXPECT_FLOAT_BITS(want.release_radius, got.release_radius);
    EXPECT_FLOAT_BITS(want.kill_offset, got.kill_offset);
    EXPECT_EQ(want.min_adja, got.min_adja);
    EXPECT_EQ(want.max_adja, got.max_adja);
    EXPECT_FLOAT_BITS(want.threshold, got.threshold);
    EXPECT_FLOAT_BITS(want.velocity, got.velocity);
    EXPECT_FLOAT_BITS(want.max_turn, got.max_turn);
    EXPECT_EQ(want.grad, got.grad);
    EXPECT_STREQ(want.out_filename, got.out_filename);
    expectSameParticle(want.camera, got.camera, "camera");
    expectSameParticle(want.focus, got.focus, "focus");
    expectSameParticle(want.light, got.light, "light");
    EXPECT_STREQ(want.lightstyle, got.lightstyle);
    EXPECT_STREQ(want.bgstyle, got.bgstyle);
    EXPECT_EQ(want.randomseed, got.randomseed);
}

// Taking the array by reference lets only a buffer of exactly text_capacity bytes be passed.
// snprintf ends the text with a NUL and cuts one that does not fit.
void setText(char (&buffer)[text_capacity], const char* text) {
    std::snprintf(buffer, text_capacity, "%s", text);
}

// A file, what it changes in the initial settings, and where the parse stops.
struct settingsCase {
    // Must hold no rule or seed, since runCases expects both lists to stay empty.
    std::string file;
    // Applied to a default-constructed settings. An empty function therefore says that the file
    // leaves every compared setting as it was.
    std::function<void(settings&)> change;
    stop how;
    // The word the parse stopped at, or the keyword that lacks a value for missing_value; empty
    // when the input was read to its end.
    std::string word;  // stop_word
};

// Checks more than the table says: no case may report an error, and none may leave a rule or a
// seed behind.
void runCases(const std::vector<settingsCase>& cases) {
    for (const settingsCase& c : cases) {
        SCOPED_TRACE("file: \"" + c.file + "\"");
        parsed p = parse(c.file);
        // Starts from the initial settings, not from those applyDefaults would give, because parse
        // does not fill in defaults.
        settings want;
        c.change(want);
        expectSameSettings(want, p.s);
        EXPECT_EQ(c.how, p.report.stop);
        EXPECT_EQ(c.word, p.report.stop_word);
        EXPECT_EQ(error::none, p.report.error);
        EXPECT_TRUE(p.rules.empty());
        EXPECT_TRUE(p.seeds.empty());
    }
}

// Writes the same entries in five layouts and expects the same settings from all of them. The
// reference layout is compared with values set by hand first, so the layouts cannot merely agree
// on a wrong result.
TEST(VarfileLayout, LineBreaksAndCarriageReturnsCarryNoMeaning) {
    // The last entry, facing 3, has no counterpart in the expected settings: its value is read and
    // then changes nothing that is compared.
    const std::string per_line =
        "do 250\nreleaseoffset 4.5\nkilloffset 9\nminadja 2\nmaxadja 3\nthreshold 0.1\n"
        "velocity 0.75\nturn 1.5\nrandomize 77\noutfile x_y.pov\ncamera 1 2 3\nfocus -1 -2 -3\n"
        "light 4 5 6\nbackground color_Blue\nlightstyle color_Red\nfacing 3\n";
    std::string one_line = per_line;
    for (char& c : one_line)
        if (c == '\n') c = ' ';
    std::string blank_lines;
    // One newline becomes two, then a line of only a space and a tab, then another newline, so
    // that both empty and whitespace-only lines occur between entries.
    for (char c : per_line) blank_lines += c == '\n' ? std::string("\n\n \t\n") : std::string(1, c);
    std::string crlf;
    for (char c : per_line) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string odd_space = "\v\f";  // every whitespace byte separates words
    const char spaces[] = {'\t', '\v', '\f', ' '};
    int n = 0;
    // Replaces the spaces in turn by tab, vertical tab, form feed and space, so the four
    // separators all occur between words. The text already begins with two of them, which covers
    // whitespace before the first word.
    for (char c : one_line) odd_space += c == ' ' ? spaces[n++ % 4] : c;

    parsed reference = parse(per_line);
    settings want;
    want.num_particles = 250;
    want.release_radius = 4.5f;
    want.kill_offset = 9.0f;
    want.min_adja = 2;
    want.max_adja = 3;
    want.threshold = 0.1f;
    want.velocity = 0.75f;
    want.max_turn = 1.5f;
    want.randomseed = 77;
    setText(want.out_filename, "x_y.pov");
    want.camera = particle(1, 2, 3);
    want.focus = particle(-1, -2, -3);
    want.light = particle(4, 5, 6);
    // The file has color_Blue: underscores become spaces in the two style texts, while the output
    // name x_y.pov keeps its underscore.
    setText(want.bgstyle, "color Blue");
    setText(want.lightstyle, "color Red");
    expectSameSettings(want, reference.s);
    EXPECT_EQ(stop::end_of_input, reference.report.stop);

    for (const std::string& file : {one_line, blank_lines, crlf, odd_space}) {
        SCOPED_TRACE(file);
        parsed p = parse(file);
        expectSameSettings(want, p.s);
        EXPECT_EQ(stop::end_of_input, p.report.stop);
    }
}

// cleanInput drops carriage returns wherever they stand, even without a line feed after them, and
// cuts the text before the first byte 26.
TEST(VarfileLayout, CleanInputDropsCarriageReturnsAndStopsAtCtrlZ) {
    EXPECT_EQ("a\nb c", cleanInput("a\r\n\rb c\r"));
    // The length is given so that the text runs past the first byte 26: 5 bytes before it, then
    // the byte itself, then 10 more with a second byte 26 among them. None of those 11 may come
    // through.
    EXPECT_EQ("do 5 ", cleanInput(std::string("do 5 \x1a do 7\r\n\x1a x", 16)));
    EXPECT_EQ("", cleanInput("\x1a"));
    // A NUL is an ordinary byte.
    EXPECT_EQ(std::string("a\0b", 3), cleanInput(std::string("a\0\rb", 4)));

    // The literal is split because a hex escape takes as many hex digits as follow: in one piece,
    // the d of the second do would become part of the escape.
    parsed p = parse(std::string("do 5\x1a" "do 7 minadja 3", 19));
    EXPECT_EQ(5, p.s.num_particles);
    // -1 is the initial value, so the minadja after the byte 26 was not read.
    EXPECT_EQ(-1, p.s.min_adja);
    EXPECT_EQ(stop::end_of_input, p.report.stop);
    // The byte 26 ends the digits as the end of the file would.
    EXPECT_EQ(12, parse("do 12\x1a" "3").s.num_particles);
}

// Integers are taken modulo 2^32 and then read as signed: 4294967297 is 2^32 + 1 and gives 1, and
// 2147483648 is 2^31 and gives INT32_MIN. 10^20 leaves 1661992960. Too many digits are therefore
// neither an error nor a clamp.
TEST(VarfileIntegers, ReadingRules) {
    // Whitespace, even line feeds, may stand between a sign and its digits, but a second sign may
    // not. A value that is absent altogether is missing_value and names the keyword; a lone + is
    // something that failed to read, so it is failed_read and names the +.
    runCases({
        {"do 42", [](settings& s) { s.num_particles = 42; }, stop::end_of_input, ""},
        {"do + 7", [](settings& s) { s.num_particles = 7; }, stop::end_of_input, ""},
        {"do -\n\n\t7 minadja 2", [](settings& s) { s.num_particles = -7; s.min_adja = 2; },
         stop::end_of_input, ""},
        {"do 007", [](settings& s) { s.num_particles = 7; }, stop::end_of_input, ""},
        {"do 4294967297", [](settings& s) { s.num_particles = 1; }, stop::end_of_input, ""},
        {"do 2147483648", [](settings& s) { s.num_particles = INT32_MIN; }, stop::end_of_input, ""},
        {"do -2147483649", [](settings& s) { s.num_particles = INT32_MAX; }, stop::end_of_input, ""},
        {"do 4294967296", [](settings& s) { s.num_particles = 0; }, stop::end_of_input, ""},
        {"do 100000000000000000000", [](settings& s) { s.num_particles = 1661992960; },
         stop::end_of_input, ""},
        {"do -0", [](settings& s) { s.num_particles = 0; }, stop::end_of_input, ""},
        // The first byte that is not a digit ends the number and begins the next word.
        {"do 0x1f", [](settings& s) { s.num_particles = 0; }, stop::unknown_word, "x1f"},
        {"do 5.5 minadja 2", [](settings& s) { s.num_particles = 5; }, stop::unknown_word, ".5"},
        {"do 12abc", [](settings& s) { s.num_particles = 12; }, stop::unknown_word, "abc"},
        {"randomize 9do 3", [](settings& s) { s.randomseed = 9; s.num_particles = 3; },
         stop::end_of_input, ""},
        // Failed reads leave the target as it was and end the parse.
        {"do abc minadja 2", [](settings&) {}, stop::failed_read, "abc"},
        {"do 5 do +-5 minadja 2", [](settings& s) { s.num_particles = 5; }, stop::failed_read,
         "+-5"},
        {"do ++5", [](settings&) {}, stop::failed_read, "++5"},
        {"do .5", [](settings&) {}, stop::failed_read, ".5"},
        {"do + x", [](settings&) {}, stop::failed_read, "+"},
        {"do +", [](settings&) {}, stop::failed_read, "+"},
        {"do", [](settings&) {}, stop::missing_value, "do"},
        {"do 3 do \n\n", [](settings& s) { s.num_particles = 3; }, stop::missing_value, "do"},
        {"maxadja 6 minadja -2", [](settings& s) { s.max_adja = 6; s.min_adja = -2; },
         stop::end_of_input, ""},
    });
}

// Unlike an integer, a float must have its digits directly after the sign: "- 5" fails at "-".
// What follows the longest readable number is left for the next word, so "3turn 1" sets both
// velocity and turn.
TEST(VarfileFloats, ReadingRules) {
    // Leading zeros use up the limit of 349 characters. 346 zeros and "1.5" fill it exactly and
    // leave the 7. 347 zeros and "1e" fill it too, but then the exponent has no digit, so the e is
    // given back and "e5" is left.
    std::string zeros346(346, '0');
    std::string zeros347(347, '0');
    // FLT_MAX is about 3.40282347e38 and the half-way point to the next power of two about
    // 3.40282357e38. The two texts expected to give FLT_MAX, with either sign, lie between these
    // and round down instead of being refused.
    runCases({
        {"velocity .5", [](settings& s) { s.velocity = 0.5f; }, stop::end_of_input, ""},
        {"velocity 5.", [](settings& s) { s.velocity = 5.0f; }, stop::end_of_input, ""},
        {"velocity +1.5", [](settings& s) { s.velocity = 1.5f; }, stop::end_of_input, ""},
        {"velocity -.25", [](settings& s) { s.velocity = -0.25f; }, stop::end_of_input, ""},
        {"velocity -2e3", [](settings& s) { s.velocity = -2000.0f; }, stop::end_of_input, ""},
        {"velocity 1E-2", [](settings& s) { s.velocity = 0.01f; }, stop::end_of_input, ""},
        {"velocity 1e+2", [](settings& s) { s.velocity = 100.0f; }, stop::end_of_input, ""},
        {"velocity 5.e1", [](settings& s) { s.velocity = 50.0f; }, stop::end_of_input, ""},
        {"velocity 0.1", [](settings& s) { s.velocity = 0.1f; }, stop::end_of_input, ""},
        {"velocity -0", [](settings& s) { s.velocity = -0.0f; }, stop::end_of_input, ""},
        // An exponent letter without digits is given back and begins the next word.
        {"velocity 1e", [](settings& s) { s.velocity = 1.0f; }, stop::unknown_word, "e"},
        {"velocity 2E+ turn 3", [](settings& s) { s.velocity = 2.0f; }, stop::unknown_word, "E+"},
        {"velocity 2e-x", [](settings& s) { s.velocity = 2.0f; }, stop::unknown_word, "e-x"},
        {"velocity 1.2.3", [](settings& s) { s.velocity = 1.2f; }, stop::unknown_word, ".3"},
        {"velocity 3turn 1", [](settings& s) { s.velocity = 3.0f; s.max_turn = 1.0f; },
         stop::end_of_input, ""},
        {"velocity 3x", [](settings& s) { s.velocity = 3.0f; }, stop::unknown_word, "x"},
        {"velocity 0x10", [](settings& s) { s.velocity = 0.0f; }, stop::unknown_word, "x10"},
        // No digit in the mantissa: the read fails.
        {"velocity - 5", [](settings&) {}, stop::failed_read, "-"},
        {"velocity .", [](settings&) {}, stop::failed_read, "."},
        {"velocity -.e5", [](settings&) {}, stop::failed_read, "-.e5"},
        {"velocity e5", [](settings&) {}, stop::failed_read, "e5"},
        {"velocity inf", [](settings&) {}, stop::failed_read, "inf"},
        {"velocity nan", [](settings&) {}, stop::failed_read, "nan"},
        {"velocity 2 velocity infinity", [](settings& s) { s.velocity = 2.0f; }, stop::failed_read,
         "infinity"},
        {"velocity\n", [](settings&) {}, stop::missing_value, "velocity"},
        // Magnitudes at the edges of float's range.
        {"velocity 1e-400", [](settings& s) { s.velocity = 0.0f; }, stop::end_of_input, ""},
        {"velocity -1e-400", [](settings& s) { s.velocity = -0.0f; }, stop::end_of_input, ""},
        {"velocity 1e-46", [](settings& s) { s.velocity = 0.0f; }, stop::end_of_input, ""},
        {"velocity 1e-45",
         [](settings& s) { s.velocity = std::numeric_limits<float>::denorm_min(); },
         stop::end_of_input, ""},
        {"velocity 3.4028235e38", [](settings& s) { s.velocity = FLT_MAX; }, stop::end_of_input,
         ""},
        {"velocity -3.4028235677e38", [](settings& s) { s.velocity = -FLT_MAX; },
         stop::end_of_input, ""},
        // Rounded to double first: this lies just above the midpoint of 1 and the next float,
        // but its double is the midpoint itself, which rounds to even.
        {"velocity 1.000000059604644775390625000001", [](settings& s) { s.velocity = 1.0f; },
         stop::end_of_input, ""},
        // At most 349 characters are taken; the rest begins the next word.
        {"velocity " + zeros346 + "1.57", [](settings& s) { s.velocity = 1.5f; },
         stop::unknown_word, "7"},
        {"velocity " + zeros347 + "1e5", [](settings& s) { s.velocity = 1.0f; },
         stop::unknown_word, "e5"},
    });
}

// A value too large for a float ends the parse with an error, and nothing of its entry is stored.
// That is stricter than a failed read, which keeps what was read before it.
TEST(VarfileFloats, InfiniteValuesRefuseAndStoreNothing) {
    struct infiniteCase {
        std::string file;
        int line;
        std::string keyword;
    };
    for (const infiniteCase& c : std::vector<infiniteCase>{
             {"velocity 1e39", 1, "velocity"},
             {"do 3\nturn\n-1e400 do 5", 3, "turn"},
             {"velocity 3.4028236e38", 1, "velocity"},
             {"camera 1 2\n 1e9999999999999999999999", 2, "camera"},
             {"velocity " + std::string(340, '9'), 1, "velocity"},
         }) {
        SCOPED_TRACE(c.file);
        parsed p = parse(c.file);
        EXPECT_EQ(error::infinite_value, p.report.error);
        EXPECT_EQ(c.line, p.report.error_line);
        EXPECT_EQ(c.keyword, p.report.error_keyword);
        EXPECT_FALSE(std::isinf(p.s.velocity));
        EXPECT_FALSE(std::isinf(p.s.max_turn));
        // One case has "do 5" after the infinite value; the count must not become 5, since nothing
        // after the refusal is read.
        EXPECT_NE(5, p.s.num_particles);
        // The camera case reads 1 and 2 well before the infinite z, yet none of the three
        // coordinates may change.
        expectSameParticle(particle(10, 10, 10), p.s.camera, "camera unchanged");
    }
    // The seed with the infinite x is not stored, and the good seed after it is not reached, so
    // only the first one is left.
    parsed seed = parse("seed 1 2 3 seed 1e50 0 0 seed 4 5 6");
    EXPECT_EQ(1u, seed.seeds.size());
    parsed rule = parse("rule 1 s 1 0 a\nrule 1 s -1e40 0 b");
    ASSERT_EQ(1u, rule.rules.size());
    // Only the stored rule has its line recorded; the refused one appears in error_line instead.
    EXPECT_EQ(std::vector<int>{1}, rule.report.rule_lines);
    EXPECT_EQ(2, rule.report.error_line);
    EXPECT_EQ("rule", rule.report.error_keyword);
}

// Differential: well-formed number texts read as the double that strtod gives, rounded to float.
TEST(VarfileFloats, MatchesStrtodOnRandomNumbers) {
    // A fixed seed makes the texts the same on every run, so a failure can be repeated.
    std::mt19937 gen(20240501);
    // Gives 0 to n - 1. The standard fixes what mt19937 produces but not how its distributions use
    // it, so the plain remainder keeps the texts the same with every standard library.
    auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        int sign = pick(3);
        if (sign == 1) text += '+';
        if (sign == 2) text += '-';
        int before = pick(12), after = pick(12);
        // A number without any digit fails to read, so at least one is forced. With no digits
        // after the point there is then one before it, which makes forms such as "5." valid.
        if (before + after == 0) before = 1;
        for (int i = 0; i < before; ++i) text += static_cast<char>('0' + pick(10));
        if (after > 0 || pick(2) == 0) text += '.';
        for (int i = 0; i < after; ++i) text += static_cast<char>('0' + pick(10));
        // Half of the texts get an exponent from -49 to 49. With up to 11 digits before the point
        // this goes past both ends of float's range, so zeros, denormals and refusals all can
        // occur.
        if (pick(2) == 0) {
            text += pick(2) ? 'e' : 'E';
            int es = pick(3);
            if (es == 1) text += '+';
            if (es == 2) text += '-';
            int value = pick(50);
            text += std::to_string(value);
        }
        SCOPED_TRACE(text);
        double d = std::strtod(text.c_str(), nullptr);
        parsed p = parse("threshold " + text);
        // 0x1.ffffffp127 is half-way between FLT_MAX, 0x1.fffffep127, and 2^128. A double beyond
        // it must be refused; one equal to it or below still has a float to be read as.
        if (std::fabs(d) > 0x1.ffffffp127) {
            EXPECT_EQ(error::infinite_value, p.report.error);
            continue;
        }
        ASSERT_EQ(stop::end_of_input, p.report.stop);
        // Only doubles within FLT_MAX are cast. Those just beyond, up to the half-way point, are
        // expected as FLT_MAX with their sign.
        float want = std::fabs(d) <= FLT_MAX ? static_cast<float>(d) : d < 0 ? -FLT_MAX : FLT_MAX;
        ASSERT_EQ(bits(want), bits(p.s.threshold));
    }
}

// Text values are single words, so an underscore stands for a space in background and lightstyle.
// In outfile it is an ordinary character of the name.
TEST(VarfileWords, TextKeywordsAndUnderscores) {
    runCases({
        {"outfile my_scene.pov", [](settings& s) { setText(s.out_filename, "my_scene.pov"); },
         stop::end_of_input, ""},
        {"background ___", [](settings& s) { setText(s.bgstyle, "   "); }, stop::end_of_input, ""},
        {"lightstyle color_rgb_<1,0,0>",
         [](settings& s) { setText(s.lightstyle, "color rgb <1,0,0>"); }, stop::end_of_input, ""},
        // Words are bytes up to whitespace: any other byte belongs to the word.
        {"outfile \x80\x01;#", [](settings& s) { setText(s.out_filename, "\x80\x01;#"); },
         stop::end_of_input, ""},
        // The last word "outfile" has no value: the text becomes empty.
        {"outfile a.pov outfile", [](settings&) {}, stop::missing_value, "outfile"},
        {"background b lightstyle l background", [](settings& s) { setText(s.lightstyle, "l"); },
         stop::missing_value, "background"},
        {"lightstyle x lightstyle\n\n", [](settings&) {}, stop::missing_value, "lightstyle"},
    });
    // 254 bytes is the longest word kept.
    std::string longest(254, 'a');
    // One underscore in the longest word shows that replacing it works at full length and does not
    // shorten the text.
    longest[3] = '_';
    parsed p = parse("outfile " + longest + " background " + longest);
    EXPECT_EQ(error::none, p.report.error);
    // The output name keeps the underscore that the background text, given the same word, turns
    // into a space.
    EXPECT_EQ(longest, p.s.out_filename);
    std::string spaced = longest;
    spaced[3] = ' ';
    EXPECT_EQ(spaced, p.s.bgstyle);
}

// A word of 255 bytes is one too many where a keyword or a text is expected. The parse ends with
// an error rather than storing a shortened text.
TEST(VarfileWords, LongWordsRefuseWithTheirLine) {
    std::string too_long(255, 'b');
    struct longCase {
        std::string file;
        int line;
        std::string keyword;
    };
    for (const longCase& c : std::vector<longCase>{
             {"do 3\noutfile " + too_long + "\ndo 4", 2, "outfile"},
             {"do 3\n\n" + too_long + " do 4", 3, ""},
             {"do 3 background\n\n" + std::string(10000, '_'), 3, "background"},
             {"do 3 lightstyle " + too_long, 1, "lightstyle"},
             {"do 3 rule 1 s 1 0\n" + too_long + "\ndo 4", 2, "rule"},
         }) {
        SCOPED_TRACE(c.file);
        parsed p = parse(c.file);
        EXPECT_EQ(error::word_too_long, p.report.error);
        EXPECT_EQ(c.line, p.report.error_line);
        EXPECT_EQ(c.keyword, p.report.error_keyword);
        // The cases all set 3 before the long word, and some have "do 4" after it.
        EXPECT_EQ(3, p.s.num_particles);  // nothing after the word is read
        EXPECT_STREQ("", p.s.out_filename);
        EXPECT_STREQ("", p.s.bgstyle);
        EXPECT_STREQ("", p.s.lightstyle);
        // The rule case fails at its style, when the other fields have already been read, and
        // still leaves no rule.
        EXPECT_TRUE(p.rules.empty());  // nothing cut is stored
    }
    // A long word met by a number read is a failed read, not a refusal.
    parsed number = parse("do " + too_long);
    // A number read stops at the first b, so the length of the word does not matter there and the
    // whole word of 255 bytes is reported.
    EXPECT_EQ(error::none, number.report.error);
    EXPECT_EQ(stop::failed_read, number.report.stop);
    EXPECT_EQ(too_long, number.report.stop_word);
}

// Keywords must match whole and in lower case, so Do and dos end the parse, and # starts no
// comment. A repeated keyword overwrites the earlier value. Values are stored unchecked: minadja 4
// with maxadja 2 stays so here and is only put right by applyDefaults.
TEST(VarfileKeywords, PointsFacingUnknownWordsAndRepeats) {
    runCases({
        {"camera 1 2 3 focus 4 5 6 light -7 8.5 9e1",
         [](settings& s) {
             s.camera = particle(1, 2, 3);
             s.focus = particle(4, 5, 6);
             s.light = particle(-7, 8.5f, 90);
         },
         stop::end_of_input, ""},
        // A failed coordinate leaves it and the coordinates after it as they were.
        {"camera 1 x 3 do 5", [](settings& s) { s.camera.x = 1; }, stop::failed_read, "x"},
        {"light 1 2", [](settings& s) { s.light.x = 1; s.light.y = 2; }, stop::missing_value,
         "light"},
        {"facing -12 do 3", [](settings& s) { s.num_particles = 3; }, stop::end_of_input, ""},
        {"facing x do 3", [](settings&) {}, stop::failed_read, "x"},
        {"do 5 Do 7 minadja 2", [](settings& s) { s.num_particles = 5; }, stop::unknown_word, "Do"},
        {"do 5 # note minadja 2", [](settings& s) { s.num_particles = 5; }, stop::unknown_word,
         "#"},
        {"dos 5", [](settings&) {}, stop::unknown_word, "dos"},
        {"do 5 turn 2 do 6 turn 0.5",
         [](settings& s) {
             s.num_particles = 6;
             s.max_turn = 0.5f;
         },
         stop::end_of_input, ""},
        {"killoffset 3 releaseoffset 1.5 threshold -1 minadja 4 maxadja 2",
         [](settings& s) {
             s.kill_offset = 3;
             s.release_radius = 1.5f;
             s.threshold = -1;
             s.min_adja = 4;
             s.max_adja = 2;
         },
         stop::end_of_input, ""},
        {"", [](settings&) {}, stop::end_of_input, ""},
        {" \n\t\n", [](settings&) {}, stop::end_of_input, ""},
    });
}

// Compares only as many order values as the list holds, so an empty list leaves them unchecked.
// The list must not be longer than the rule's own order array.
void expectRule(const drawrule& r, int32_t when, char type, float radius,
                std::vector<int32_t> order, const char* style) {
    EXPECT_EQ(when, r.when);
    EXPECT_EQ(type, r.type);
    EXPECT_FLOAT_BITS(radius, r.radius);
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], r.order[i]) << "order " << i;
    EXPECT_STREQ(style, r.style);
}

// A rule is read as a count, one byte of type, a radius, then one order value for s, two for c or
// three for t, and last a style word. Since a number ends at the first byte that cannot belong to
// it, "1s0.5" splits into 1, s and 0.5 without spaces.
TEST(VarfileRules, FieldsOrderAndGluedValues) {
    for (const char* file : {"rule 1 s 0.5 0 pigment{color_Red}", "rule 1s0.5 0 pigment{color_Red}",
                             "rule 1 s0.5 0 pigment{color_Red}", "rule\n+\n1\ns\n.5\n0\npigment{color_Red}\n"}) {
        SCOPED_TRACE(file);
        parsed p = parse(file);
        // An assertion rather than an expectation, because the next line indexes the vector and
        // would read outside it if no rule was stored.
        ASSERT_EQ(1u, p.rules.size());
        expectRule(p.rules[0], 1, 's', 0.5f, {0}, "pigment{color Red}");
        EXPECT_EQ(stop::end_of_input, p.report.stop);
    }

    parsed p = parse("do 9\nrule 2 c 0.25 0 1 A\n\nrule 3 t 0 0 -1 2 B_\nrule 1 S 2 0 Do 4");
    ASSERT_EQ(3u, p.rules.size());
    // Last rule of the file first; any type other than s, c, t reads no order values, so
    // its style is the word after its radius.
    expectRule(p.rules[0], 1, 'S', 2.0f, {}, "0");
    expectRule(p.rules[1], 3, 't', 0.0f, {0, -1, 2}, "B ");
    expectRule(p.rules[2], 2, 'c', 0.25f, {0, 1}, "A");
    EXPECT_EQ((std::vector<int>{2, 4, 5}), p.report.rule_lines);
    EXPECT_EQ(stop::unknown_word, p.report.stop);
    EXPECT_EQ("Do", p.report.stop_word);
    EXPECT_EQ(5, p.report.stop_line);
    EXPECT_EQ(9, p.s.num_particles);

    // The type is any byte, digits included.
    parsed digit = parse("rule 4 7 1.5 style");
    ASSERT_EQ(1u, digit.rules.size());
    expectRule(digit.rules[0], 4, '7', 1.5f, {}, "style");
}

// A rule with a field that cannot be read is stored as far as it got, and the parse then stops.
// Only the refusals, an infinite value or a word too long, leave the rule out.
TEST(VarfileRules, FailedReadsStillStoreTheRule) {
    // A "c" rule short of one order value takes the style word as that value and fails there.
    parsed shortc = parse("rule 2 c 0.5 1\n texture rule 1 s 1 0 x");
    // The second rule of the text is not read, because the parse has already stopped at "texture".
    ASSERT_EQ(1u, shortc.rules.size());
    expectRule(shortc.rules[0], 2, 'c', 0.5f, {1, 0}, "");
    EXPECT_EQ(stop::failed_read, shortc.report.stop);
    EXPECT_EQ("texture", shortc.report.stop_word);
    EXPECT_EQ(2, shortc.report.stop_line);
    EXPECT_EQ(std::vector<int>{1}, shortc.report.rule_lines);

    // Fields whose read failed hold zeros.
    parsed bad_when = parse("rule x s 1 0 style");
    ASSERT_EQ(1u, bad_when.rules.size());
    // After the failed count the remaining fields are not tried: the type is still '\0', not the s
    // that follows in the file.
    expectRule(bad_when.rules[0], 0, '\0', 0.0f, {0, 0, 0}, "");
    EXPECT_EQ("x", bad_when.report.stop_word);

    parsed at_end = parse("rule 1 t 1 0 1 2");
    ASSERT_EQ(1u, at_end.rules.size());
    expectRule(at_end.rules[0], 1, 't', 1.0f, {0, 1, 2}, "");
    EXPECT_EQ(stop::missing_value, at_end.report.stop);
    // With nothing left to read there is no word to show, so the keyword whose value is missing is
    // named.
    EXPECT_EQ("rule", at_end.report.stop_word);

    parsed bare = parse("do 1\nrule");
    ASSERT_EQ(1u, bare.rules.size());
    expectRule(bare.rules[0], 0, '\0', 0.0f, {0, 0, 0}, "");
    EXPECT_EQ(2, bare.report.stop_line);
}

// Seeds are stored in reverse like rules, and a seed with a bad coordinate is kept with zeros from
// that coordinate on.
TEST(VarfileSeeds, ReverseOrderAndFailedCoordinates) {
    parsed p = parse("seed 1 2 3\nseed 4 5 6 seed -7 .5 9e-1");
    ASSERT_EQ(3u, p.seeds.size());
    expectSameParticle(particle(-7, 0.5f, 0.9f), p.seeds[0], "C");
    expectSameParticle(particle(4, 5, 6), p.seeds[1], "B");
    expectSameParticle(particle(1, 2, 3), p.seeds[2], "A");

    parsed cut = parse("seed 1 2 3 seed 4 y 6 seed 7 8 9");
    ASSERT_EQ(2u, cut.seeds.size());
    // The 6 after the unreadable y is not used for z, and the seed after it is not read, which
    // leaves two in all.
    expectSameParticle(particle(4, 0, 0), cut.seeds[0], "failed seed");
    EXPECT_EQ("y", cut.report.stop_word);

    parsed short_seed = parse("seed 1 2");
    ASSERT_EQ(1u, short_seed.seeds.size());
    expectSameParticle(particle(1, 2, 0), short_seed.seeds[0], "short seed");
    EXPECT_EQ(stop::missing_value, short_seed.report.stop);
}

// The stop line depends on the kind of stop: an unknown or unreadable word reports its own line, a
// missing value the line of its keyword. A carriage return with a line feed counts as one line.
TEST(VarfileReport, StopLinesCountLineFeeds) {
    parsed unknown = parse("do 5\r\n\r\nminadja 2\r\n  Turn 3\r\n");
    EXPECT_EQ(stop::unknown_word, unknown.report.stop);
    EXPECT_EQ(4, unknown.report.stop_line);
    EXPECT_EQ("Turn", unknown.report.stop_word);

    parsed failed = parse("camera 1\n2\n\nthree 4");
    EXPECT_EQ(stop::failed_read, failed.report.stop);
    EXPECT_EQ(4, failed.report.stop_line);
    EXPECT_EQ("three", failed.report.stop_word);

    parsed missing = parse("do 1\n\nfocus 1 2\n\n");
    EXPECT_EQ(stop::missing_value, missing.report.stop);
    // The input goes on for two more line feeds after focus, but the keyword's line is what is
    // reported.
    EXPECT_EQ(3, missing.report.stop_line);
    EXPECT_EQ("focus", missing.report.stop_word);

    parsed fine = parse("rule 1 s 1 0 a\nrule 1 s 1 0 b\n\n\nrule 1 s 1 0 c\n");
    EXPECT_EQ(stop::end_of_input, fine.report.stop);
    EXPECT_EQ(error::none, fine.report.error);
    EXPECT_EQ((std::vector<int>{1, 2, 5}), fine.report.rule_lines);
}

// The defaults and clamps: the settings before them and after.
TEST(VarfileDefaults, ClampsInTheirOrder) {
    struct defaultsCase {
        const char* name;
        std::function<void(settings&)> before;
        // Applied to the result expected when nothing is set, so a case that uses nothing here
        // says that its values are all replaced by the defaults.
        std::function<void(settings&)> after;  // changes to the all-defaults result
    };
    auto nothing = [](settings&) {};
    // A kill offset is kept only above the release offset plus 1, with the release offset's
    // default already in place: 3 against 2 + 1 is replaced, 3.5 stays. The replacement is the
    // fixed value 2, whatever the release offset: 10 and 5 become 10 and 2. For the case formed in
    // double, the sum is 2 + 3 * 2^-23, while the kill offset is 2 + 4 * 2^-23, so it is larger
    // and stays. Adding in float would round the sum up to the kill offset and replace it.
    std::vector<defaultsCase> cases = {
        {"nothing set", nothing, nothing},
        {"do 0", [](settings& s) { s.num_particles = 0; }, nothing},
        {"do -5", [](settings& s) { s.num_particles = -5; }, nothing},
        {"do 1", [](settings& s) { s.num_particles = 1; }, [](settings& s) { s.num_particles = 1; }},
        {"releaseoffset 1", [](settings& s) { s.release_radius = 1; }, nothing},
        {"releaseoffset 1.5 killoffset 2.5",
         [](settings& s) { s.release_radius = 1.5f; s.kill_offset = 2.5f; },
         [](settings& s) { s.release_radius = 1.5f; }},
        {"releaseoffset 1.5 killoffset 2.5001",
         [](settings& s) { s.release_radius = 1.5f; s.kill_offset = 2.5001f; },
         [](settings& s) { s.release_radius = 1.5f; s.kill_offset = 2.5001f; }},
        {"killoffset 3", [](settings& s) { s.kill_offset = 3; }, nothing},
        {"killoffset 3.5", [](settings& s) { s.kill_offset = 3.5f; },
         [](settings& s) { s.kill_offset = 3.5f; }},
        {"releaseoffset 10 killoffset 5",
         [](settings& s) { s.release_radius = 10; s.kill_offset = 5; },
         [](settings& s) { s.release_radius = 10; s.kill_offset = 2; }},
        {"releaseoffset 10 killoffset 11.5",
         [](settings& s) { s.release_radius = 10; s.kill_offset = 11.5f; },
         [](settings& s) { s.release_radius = 10; s.kill_offset = 11.5f; }},
        // The sum is formed in double: 2 + 3 * 2^-23 lies below its float, which is the
        // kill offset here, so the kill offset stays.
        {"releaseoffset 1+3*2^-23 killoffset 2+2^-21",
         [](settings& s) { s.release_radius = 0x1.000006p0f; s.kill_offset = 0x1.000004p1f; },
         [](settings& s) { s.release_radius = 0x1.000006p0f; s.kill_offset = 0x1.000004p1f; }},
        {"minadja 3", [](settings& s) { s.min_adja = 3; },
         [](settings& s) { s.min_adja = 3; s.max_adja = 3; }},
        {"minadja 4 maxadja 2", [](settings& s) { s.min_adja = 4; s.max_adja = 2; },
         [](settings& s) { s.min_adja = 4; s.max_adja = 4; }},
        {"minadja 0 maxadja 0", [](settings& s) { s.min_adja = 0; s.max_adja = 0; }, nothing},
        {"minadja 2 maxadja 5", [](settings& s) { s.min_adja = 2; s.max_adja = 5; },
         [](settings& s) { s.min_adja = 2; s.max_adja = 5; }},
        {"maxadja 3", [](settings& s) { s.max_adja = 3; }, [](settings& s) { s.max_adja = 3; }},
        {"threshold 0", [](settings& s) { s.threshold = 0; }, nothing},
        {"threshold -0", [](settings& s) { s.threshold = -0.0f; }, nothing},
        {"threshold 1e-45",
         [](settings& s) { s.threshold = std::numeric_limits<float>::denorm_min(); },
         [](settings& s) { s.threshold = std::numeric_limits<float>::denorm_min(); }},
        {"velocity -0 turn -3", [](settings& s) { s.velocity = -0.0f; s.max_turn = -3; }, nothing},
        {"velocity 2 turn 0.1", [](settings& s) { s.velocity = 2; s.max_turn = 0.1f; },
         [](settings& s) { s.velocity = 2; s.max_turn = 0.1f; }},
        {"randomize -3", [](settings& s) { s.randomseed = -3; }, nothing},
        {"randomize 0", [](settings& s) { s.randomseed = 0; }, nothing},
        {"randomize 5", [](settings& s) { s.randomseed = 5; }, [](settings& s) { s.randomseed = 5; }},
        {"texts set",
         [](settings& s) {
             setText(s.out_filename, "a.pov");
             // A single space is a text that was set, so it is kept; the default is for an empty
             // text.
             setText(s.lightstyle, " ");
             setText(s.bgstyle, "x");
         },
         [](settings& s) {
             setText(s.out_filename, "a.pov");
             setText(s.lightstyle, " ");
             setText(s.bgstyle, "x");
         }},
        {"positive infinity kept",
         [](settings& s) {
             // The limits only look at values that are too small, so positive infinity passes. The
             // parser refuses infinite values, which is why this case has to set them in code.
             s.kill_offset = INFINITY;
             s.velocity = INFINITY;
         },
         [](settings& s) {
             s.kill_offset = INFINITY;
             s.velocity = INFINITY;
         }},
        {"negative infinity replaced",
         [](settings& s) {
             // Negative infinity lies below the lower limits and is replaced like any other value
             // that is too small.
             s.release_radius = -INFINITY;
             s.max_turn = -INFINITY;
         },
         nothing},
        {"points untouched",
         [](settings& s) {
             // These have no value that counts as unset, so zeros and negative numbers must come
             // back unchanged.
             s.camera = particle(0, 0, 0);
             s.light = particle(-1, -1, -1);
             s.grad = -4;
         },
         [](settings& s) {
             s.camera = particle(0, 0, 0);
             s.light = particle(-1, -1, -1);
             s.grad = -4;
         }},
    };
    for (const defaultsCase& c : cases) {
        SCOPED_TRACE(c.name);
        settings got;
        c.before(got);
        applyDefaults(got);
        // Built as the full set of defaults, then changed by the case last, so that its own values
        // win over the defaults written here.
        settings want;
        want.num_particles = 100;
        want.release_radius = 2.0f;
        want.kill_offset = 2.0f;
        want.min_adja = 1;
        // A maxadja below minadja is raised to it, after minadja has its default: 4 and 2 give 4
        // and 4, and 0 and 0 give 1 and 1.
        want.max_adja = 1;
        want.threshold = 0.05f;
        want.velocity = 0.5f;
        want.max_turn = 6.28f;
        setText(want.out_filename, "output.pov");
        setText(want.lightstyle, "color White");
        setText(want.bgstyle, "color White");
        want.randomseed = 0;
        c.after(want);
        expectSameSettings(want, got);
    }
}

// Pins the exact bits, since a default computed or rounded another way could differ in the last
// bit and still print the same.
TEST(VarfileDefaults, ConstantsAreTheNearestFloats) {
    settings s;
    applyDefaults(s);
    EXPECT_EQ(0x3d4ccccdu, bits(s.threshold));  // 0.05
    EXPECT_EQ(0x40c8f5c3u, bits(s.max_turn));   // 6.28
    // grad and camera are not defaults that applyDefaults fills in; these are their initial
    // values, which it leaves alone.
    EXPECT_EQ(10000, s.grad);
    expectSameParticle(particle(10, 10, 10), s.camera, "camera");
    expectSameParticle(particle(0, 0, 0), s.focus, "focus");
    expectSameParticle(particle(10, 10, 10), s.light, "light");
}

// Every keyword of the table is dispatched: followed by values of its kind, each one reads
// them all and the parse reaches the end of the input.
TEST(VarfileKeywords, EveryKeywordOfTheTableIsRead) {
    // The entry is taken by reference because its address is compared below; a copy would have
    // another one.
    for (const keyword& k : keywords) {
        std::string values;
        // Picks a text that fits the kind of values named in the table. The last branch takes all
        // other kinds as those of a rule, so a new kind needs a branch of its own.
        if (k.values == "integer") values = "3";
        else if (k.values == "float") values = "1.5";
        else if (k.values == "x y z") values = "1 2 3";
        else if (k.values == "word") values = "a_word";
        else values = "1 s 0.5 0 a_style";
        const parsed p = parse(std::string(k.name) + " " + values);
        // Reaching the end shows that the values were used up exactly: reading too few would leave
        // a word that is no keyword, and reading too many would report a missing value.
        EXPECT_EQ(p.report.stop, stop::end_of_input) << k.name;
        // findKeyword must return the table's own entry, not merely one with an equal name.
        EXPECT_EQ(findKeyword(k.name), &k);
    }
    // The lookup is exact, so another letter case finds nothing here, while nearestKeyword does
    // suggest seed for SEED.
    EXPECT_EQ(findKeyword("Seed"), nullptr);
    EXPECT_EQ(findKeyword(""), nullptr);
}

// The hint for a word that is no keyword: slips of one edit, two in longer keywords, and other
// letter case; no hint for words that are not close.
TEST(VarfileKeywords, NearestKeyword) {
    // Two neighbouring letters swapped count as a close slip even in a short word: ruel gives
    // rule. relaseofset lacks two letters of releaseoffset, which is near enough for a word of
    // that length, while x gets no hint although do is short.
    const struct {
        const char* word;
        const char* meant;  // null for no hint
    } cases[] = {
        {"foucs", "focus"},        {"Focus", "focus"},          {"SEED", "seed"},
        {"seeds", "seed"},         {"sed", "seed"},             {"rul", "rule"},
        {"ruel", "rule"},          {"velocty", "velocity"},     {"threshhold", "threshold"},
        {"relaseofset", "releaseoffset"}, {"Do", "do"},         {"d", "do"},
        {"ligth", "light"},        {"lightstlye", "lightstyle"}, {"outfiles", "outfile"},
        {"These", nullptr},        {"notes", nullptr},          {"x", nullptr},
        {"rule1", "rule"},         {"\x1b[31m", nullptr},       {"", nullptr},
        {"cmaera", "camera"},      {"backgroud", "background"}, {"abcdefghijklmnopqrstuvwxyz", nullptr},
    };
    for (const auto& c : cases) {
        const keyword* k = nearestKeyword(c.word);
        // Null is turned into the word none on both sides, so that a missing hint is compared like
        // a name and a failure prints readable words instead of addresses.
        EXPECT_EQ(k == nullptr ? std::string("none") : std::string(k->name),
                  c.meant == nullptr ? std::string("none") : std::string(c.meant))
            << c.word;
    }
}

}  // namespace
}  // namespace dla
