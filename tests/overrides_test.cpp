#include "overrides.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dla {
namespace {

struct parsed {
    settings s;
    std::vector<drawrule> rules;  // in traversal order
    std::vector<particle> seeds;  // in traversal order
    parse_report report;
    std::string refusal;
};

parsed collect(settings& s, LList<drawrule>& rules, LList<particle>& seeds) {
    parsed p;
    p.s = s;
    for (LListIter<drawrule> i(rules); !i.atEnd(); i.step()) p.rules.push_back(i.item());
    for (LListIter<particle> i(seeds); !i.atEnd(); i.step()) p.seeds.push_back(i.item());
    return p;
}

parsed parseText(const std::string& text) {
    settings s;
    LList<drawrule> rules;
    LList<particle> seeds;
    const parse_report r = parseVariables(text, s, rules, seeds);
    parsed p = collect(s, rules, seeds);
    p.report = r;
    return p;
}

parsed parseWithOverrides(const std::string& file, const std::vector<override_setting>& overrides) {
    settings s;
    LList<drawrule> rules;
    LList<particle> seeds;
    parse_report r = parseVariables(file, s, rules, seeds);
    const std::string why = applyOverrides(overrides, s, rules, seeds, r);
    parsed p = collect(s, rules, seeds);
    p.report = r;
    p.refusal = why;
    return p;
}

template <typename T>
bool sameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Byte for byte: every field (a struct's padding aside), floats by their bits, texts over the
// whole buffer.
void expectSame(const parsed& want, const parsed& got) {
    const settings& a = want.s;
    const settings& b = got.s;
    EXPECT_TRUE(sameBytes(a.num_particles, b.num_particles) && sameBytes(a.release_radius, b.release_radius) &&
                sameBytes(a.kill_offset, b.kill_offset) && sameBytes(a.min_adja, b.min_adja) &&
                sameBytes(a.max_adja, b.max_adja) && sameBytes(a.threshold, b.threshold) &&
                sameBytes(a.velocity, b.velocity) && sameBytes(a.max_turn, b.max_turn) && sameBytes(a.grad, b.grad) &&
                sameBytes(a.out_filename, b.out_filename) && sameBytes(a.camera, b.camera) &&
                sameBytes(a.focus, b.focus) && sameBytes(a.light, b.light) && sameBytes(a.lightstyle, b.lightstyle) &&
                sameBytes(a.bgstyle, b.bgstyle) && sameBytes(a.randomseed, b.randomseed));
    ASSERT_EQ(want.rules.size(), got.rules.size());
    for (std::size_t i = 0; i < want.rules.size(); ++i)
        EXPECT_EQ(0, std::memcmp(&want.rules[i], &got.rules[i], sizeof(drawrule))) << "rule " << i;
    ASSERT_EQ(want.seeds.size(), got.seeds.size());
    for (std::size_t i = 0; i < want.seeds.size(); ++i)
        EXPECT_EQ(0, std::memcmp(&want.seeds[i], &got.seeds[i], sizeof(particle))) << "seed " << i;
}

override_setting set(const char* value) { return makeOverride("--set", value); }

TEST(Overrides, ReadAsIfWrittenAtTheFilesEnd) {
    const std::string file =
        "do 50 randomize 2 seed 0 0 0 rule 1 s 0.5 0 pigment{color_Red} outfile a.pov camera 1 2 3\n";
    const struct {
        std::vector<override_setting> given;
        std::string appended;  // the same settings written at the file's end
    } cases[] = {
        {{makeOverride("-n", "20000")}, "do 20000"},
        {{makeOverride("-n", "-7")}, "do -7"},  // clamped later, as the file's would be
        {{makeOverride("-n", "99999999999")}, "do 99999999999"},  // wraps modulo 2^32, as in the file
        {{makeOverride("--randomize", "5"), makeOverride("-o", "big.pov")}, "randomize 5 outfile big.pov"},
        {{set("do=30")}, "do 30"},
        {{set("  do=30")}, "do 30"},
        {{set("seed 5 0 0"), set("seed=1 1 1")}, "seed 5 0 0 seed 1 1 1"},
        {{set("camera=1e3 -.5 2.")}, "camera 1e3 -.5 2."},
        {{set("background=rgb<1,0,0>")}, "background rgb<1,0,0>"},
        {{set("outfile=a=b.pov")}, "outfile a=b.pov"},  // only the keyword's "=" is a space
        {{set("rule 1 c 0.2 0 1 pigment{color_Blue}"), set("rule=1 t 0.1 0 1 1 x")},
         "rule 1 c 0.2 0 1 pigment{color_Blue} rule 1 t 0.1 0 1 1 x"},
        {{set("do 5 randomize 9")}, "do 5 randomize 9"},
        {{makeOverride("-n", "10"), set("do=20"), makeOverride("-n", "30")}, "do 10 do 20 do 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appended);
        const parsed got = parseWithOverrides(file, c.given);
        EXPECT_EQ("", got.refusal);
        expectSame(parseText(file + c.appended), got);
    }
}

TEST(Overrides, ApplyWhereTheFilesReadingStopped) {
    // The file stops at a word that is no keyword and again in a keyword's values: the overrides
    // still apply, and the report keeps the file's stop for its warning.
    for (const char* file : {"do 50 notakeyword randomize 3", "do 50 camera 1 x 3 randomize 3", "do 50 seed 1 2"}) {
        SCOPED_TRACE(file);
        const parse_report file_alone = parseText(file).report;
        const parsed got = parseWithOverrides(file, {makeOverride("-n", "70"), set("seed 4 0 0")});
        EXPECT_EQ("", got.refusal);
        EXPECT_EQ(70, got.s.num_particles);
        ASSERT_FALSE(got.seeds.empty());
        EXPECT_EQ(4.0f, got.seeds.front().x);
        EXPECT_EQ(file_alone.stop, got.report.stop);
        EXPECT_EQ(file_alone.stop_line, got.report.stop_line);
        EXPECT_EQ(file_alone.stop_word, got.report.stop_word);
    }
}

TEST(Overrides, WhatTheySetNamesTheOptionNotALine) {
    const parsed got = parseWithOverrides("rule 1 s 1 0 x\nturn 2\noutfile a.pov\n",
                                          {set("turn=3"), set("rule 1 s 2 0 y"), makeOverride("-o", "b.pov")});
    EXPECT_EQ("", got.refusal);
    EXPECT_EQ((std::vector<int>{1, 0}), got.report.rule_lines);
    EXPECT_EQ((std::vector<std::string>{"", "--set \"rule 1 s 2 0 y\""}), got.report.rule_places);
    EXPECT_EQ(0, got.report.turn_line);
    EXPECT_EQ("--set \"turn=3\"", got.report.turn_place);
    EXPECT_EQ(0, got.report.outfile_line);
    EXPECT_EQ("-o \"b.pov\"", got.report.outfile_place);

    // A file's own settings keep their lines when no override touches them.
    const parsed file_only = parseWithOverrides("turn 2\noutfile a.pov\n", {makeOverride("-n", "5")});
    EXPECT_EQ(1, file_only.report.turn_line);
    EXPECT_EQ(2, file_only.report.outfile_line);
    EXPECT_EQ("", file_only.report.turn_place);
}

TEST(Overrides, BadOnesAreRefusedByTheirOption) {
    const struct {
        override_setting given;
        std::string refusal;
    } cases[] = {
        {makeOverride("-n", "abc"), "-n \"abc\": \"abc\" is not a value of the kind \"do\" needs (integer); see dla --help"},
        {makeOverride("-n", ""), "-n \"\": \"do\" needs its values (integer); see dla --help"},
        {makeOverride("-n", "12abc"),
         "-n \"12abc\": \"abc\" follows the values of \"do\" but is not a keyword; give each keyword and its values, as in --set 'seed 5 0 0'"},
        {makeOverride("-n", "5 6"), "-n \"5 6\": the value must be one word, without spaces"},
        {makeOverride("-o", "my scene.pov"), "-o \"my scene.pov\": the value must be one word, without spaces"},
        {makeOverride("-o", "coral.dla"), "-o \"coral.dla\": the scene file would be written over a variable file;"
                                          " name a .pov file, and give the variable file without -o"},
        {makeOverride("-o", "other.DLA"), "-o \"other.DLA\": the scene file would be written over a variable file;"
                                          " name a .pov file, and give the variable file without -o"},
        {set("outfile=other.Dla"), "--set \"outfile=other.Dla\": the scene file would be written over a variable"
                                   " file; name a .pov file, and give the variable file as the last argument"},
        {makeOverride("-o", std::string(300, 'a')),
         "-o \"" + std::string(40, 'a') + "...\": the value of \"outfile\" is longer than 254 bytes, the most a word may hold; shorten it"},
        {makeOverride("--randomize", "x"),
         "--randomize \"x\": \"x\" is not a value of the kind \"randomize\" needs (integer); see dla --help"},
        {set("velocity=1e39"),
         "--set \"velocity=1e39\": the value of \"velocity\" is beyond the range of a float (about 3.4e38); give a finite value"},
        {set("seed=1 2"), "--set \"seed=1 2\": \"seed\" needs its values (x y z); see dla --help"},
        {set("camera=1 y 2"), "--set \"camera=1 y 2\": \"y\" is not a value of the kind \"camera\" needs (x y z); see dla --help"},
        {set("Do=5"), "--set \"Do=5\": \"Do\" is not a keyword (did you mean \"do\"?); dla --help lists them"},
        {set("colour=red"), "--set \"colour=red\": \"colour\" is not a keyword; dla --help lists them"},
        {set("do 5 junk"),
         "--set \"do 5 junk\": \"junk\" follows the values of \"do\" but is not a keyword; give each keyword and its values, as in --set 'seed 5 0 0'"},
        {set(""), "--set \"\": no keyword is given; write one and its values, as in --set do=2000"},
        {set("do=\x1b"), "--set \"do=\\x1b\": \"\\x1b\" is not a value of the kind \"do\" needs (integer); see dla --help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        EXPECT_EQ(c.refusal, parseWithOverrides("do 5", {makeOverride("-n", "9"), c.given}).refusal);
    }
}

}  // namespace
}  // namespace dla
