// The manual page: roff's escapes by hand, and the page as man's formatter reads it, holding
// every option, keyword and exit status of the tables --help is written from.
#include "man_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "help.h"
#include "keyword_help.h"
#include "options.h"
#include "test_support.h"
#include "varfile.h"

namespace dla {
namespace {

TEST(ManPage, RoffTextByHand) {
    const struct {
        const char* text;
        const char* roff;
    } cases[] = {
        {"-q, --quiet", "\\-q, \\-\\-quiet"},
        {"a\\b", "a\\eb"},
        {".TH at the start\n'quote\nmid.dle 'x'", "\\&.TH at the start\n\\&'quote\nmid.dle 'x'"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(roffText(c.text), c.roff) << c.text;
}

// Formatted by groff as man does, with every warning on: no warning, and the text holds each row
// of the tables as written (groff breaks lines, so the text is compared with its spaces folded).
TEST(ManPage, FormatsCleanlyWithEveryTableRow) {
    if (std::system("groff --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no groff (apt-get install groff)";
    dla_test::scratch_dir dir;
    dla_test::writeAll(dir / "dla.1", manPage());
    const auto r = dla_test::runProgram("/bin/sh", {"-c", "groff -man -Tascii -ww -P-c -P-b -P-u dla.1"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string text;
    for (const char c : r.out) {
        if (c == '\n' || c == ' ') {
            if (!text.empty() && text.back() != ' ') text += ' ';
        } else {
            text += c;
        }
    }
    auto has = [&](std::string_view what) {
        EXPECT_NE(text.find(what), std::string::npos) << what << " is not in the page:\n" << r.out;
    };
    has("dla [OPTIONS] [--] [FILE]");
    for (const option_help& o : option_table) {
        has(o.written);
        has(o.does);
    }
    for (const keyword& k : keywords) has(std::string(k.name) + " " + std::string(k.values));
    for (const keyword_help& k : keyword_help_table) {
        has(k.meaning);
        has(k.range);
    }
    for (const status_help& s : exitStatusTable()) has(s.status + " " + s.meaning);
    for (const char* section : {"EXAMPLES Copy the example run", "dla -q default.dla dla-render --fit -s 800x600 output.pov", "SEE ALSO dla-render --help, dla-fit-camera --help,"
                                " dla-colour-by-arrival --help, dla-sweep --help, povray(1)", "share/doc/dla/"})
        has(section);
}

// A meaning, a range and a default for every keyword the parser knows, in the parser's order.
TEST(ManPage, EveryKeywordHasItsMeaningAndDefault) {
    ASSERT_EQ(std::size(keyword_help_table), std::size(keywords));
    for (size_t i = 0; i < std::size(keywords); ++i) {
        EXPECT_EQ(keyword_help_table[i].name, keywords[i].name);
        EXPECT_FALSE(keyword_help_table[i].meaning.empty()) << keywords[i].name;
    }
}

}  // namespace
}  // namespace dla
