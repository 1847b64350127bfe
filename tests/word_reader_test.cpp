// The reading rules on their own: the longest prefix that forms a float, integers that wrap
// modulo 2^32 with a sign that may stand apart, and nothing read after a failed read.
#include "word_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace dla {
namespace {

TEST(WordReader, FloatsAreTheLongestPrefixThatFormsANumber) {
    const struct {
        const char* in;
        word_read got;
        float value;
        const char* rest;  // the next word after the read
    } cases[] = {
        {"1.5 x", word_read::ok, 1.5f, "x"},
        {"+2e3y", word_read::ok, 2000.0f, "y"},
        {"3.e", word_read::ok, 3.0f, "e"},     // a bare exponent letter is given back
        {"-.25e+1z", word_read::ok, -2.5f, "z"},
        {"1e-60 w", word_read::ok, 0.0f, "w"},  // below float's range
        {".x", word_read::bad, 7.0f, ""},
        {"", word_read::end, 7.0f, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        word_reader r(c.in);
        float value = 7.0f;
        EXPECT_EQ(r.floating(value), c.got);
        EXPECT_EQ(value, c.value);
        std::string_view rest;
        r.word(rest);
        EXPECT_EQ(rest, c.rest);
    }
    word_reader huge("1e39 -1e39");
    float a = 0, b = 0;
    EXPECT_EQ(huge.floating(a), word_read::ok);
    EXPECT_EQ(huge.floating(b), word_read::ok);
    EXPECT_TRUE(std::isinf(a) && a > 0 && std::isinf(b) && b < 0);
}

TEST(WordReader, IntegersWrapAndAFailedReadEndsReading) {
    word_reader r("4294967297 - 5\n\n x 9");
    int32_t a = 0, b = 0, c = 0;
    EXPECT_EQ(r.integer(a), word_read::ok);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(r.integer(b), word_read::ok);
    EXPECT_EQ(b, -5);
    EXPECT_EQ(r.lineAt(r.skipFrom(r.pos())), 3);
    EXPECT_EQ(r.integer(c), word_read::bad);
    EXPECT_EQ(r.wordAt(r.skipFrom(r.pos())), "x");
    std::string_view next;
    EXPECT_EQ(r.word(next), word_read::skipped);
    EXPECT_EQ(r.integer(c), word_read::skipped);
}

}  // namespace
}  // namespace dla
