#include "word_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace dla {

namespace {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The longest float text taken from the input.
constexpr std::size_t max_float_chars = 349;

// Rounds a double to float without ever converting a value beyond float's range: values past
// the rounding boundary (halfway between the largest float and 2^128) become infinities, values
// between the largest float and that boundary round down to it.
float roundToFloat(double d) {
    constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());
    constexpr double boundary = 0x1.ffffffp127;
    double magnitude = std::fabs(d);
    float result = static_cast<float>(std::numeric_limits<float>::infinity());
    if (magnitude < boundary)
        result = magnitude > largest ? std::numeric_limits<float>::max() : static_cast<float>(magnitude);
    return std::signbit(d) ? -result : result;
}

// Converts a number text of the float grammar (no '+' sign) to double. A text whose value lies
// beyond double's range is told apart from one too small for it by its decimal exponent.
double toDouble(std::string_view text) {
    double value = 0.0;
    std::from_chars_result got = std::from_chars(text.data(), text.data() + text.size(), value,
                                                 std::chars_format::general);
    if (got.ec != std::errc::result_out_of_range) return value;

    bool negative = !text.empty() && text.front() == '-';
    std::size_t i = negative ? 1 : 0;
    // Decimal exponent of the first non-zero mantissa digit, saturated well beyond any range.
    constexpr long long cap = 1000000;
    long long lead = 0;
    bool seen_nonzero = false;
    bool after_point = false;
    long long int_digits = 0;
    long long zeros_after_point = 0;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        char c = text[i];
        if (c == '.') { after_point = true; continue; }
        if (!seen_nonzero) {
            if (c != '0') {
                seen_nonzero = true;
                if (after_point) lead = -(zeros_after_point + 1);
            } else if (after_point && zeros_after_point < cap) {
                ++zeros_after_point;
            }
        }
        if (seen_nonzero && !after_point && int_digits < cap) ++int_digits;
    }
    if (!seen_nonzero) return negative ? -0.0 : 0.0;
    if (lead == 0) lead = int_digits - 1;
    long long exponent = 0;
    if (i < text.size()) {
        ++i;
        bool exp_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
        for (; i < text.size(); ++i)
            if (exponent < cap) exponent = exponent * 10 + (text[i] - '0');
        if (exp_negative) exponent = -exponent;
    }
    double magnitude = lead + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

}  // namespace

int word_reader::lineAt(std::size_t p) {
    if (p < counted_) {
        counted_ = 0;
        line_ = 1;
    }
    for (; counted_ < p && counted_ < in_.size(); ++counted_)
        if (in_[counted_] == '\n') ++line_;
    return line_;
}

std::string word_reader::wordAt(std::size_t p) const {
    std::size_t e = p;
    while (e < in_.size() && !isSpace(in_[e])) ++e;
    return std::string(in_.substr(p, e - p));
}

word_read word_reader::word(std::string_view& out) {
    out = {};
    if (failed_) return word_read::skipped;
    if (!skipSpace()) return fail(word_read::end);
    std::size_t start = pos_;
    while (pos_ < in_.size() && !isSpace(in_[pos_])) ++pos_;
    out = in_.substr(start, pos_ - start);
    return word_read::ok;
}

word_read word_reader::integer(int32_t& target) {
    if (failed_) return word_read::skipped;
    if (!skipSpace()) return fail(word_read::end);
    bool negative = false;
    if (in_[pos_] == '+' || in_[pos_] == '-') {
        negative = in_[pos_] == '-';
        ++pos_;
        // The sign may stand apart from its digits.
        if (!skipSpace()) return fail(word_read::bad);
    }
    if (!isDigit(in_[pos_])) return fail(word_read::bad);
    uint32_t value = 0;  // unsigned, so that the wrap modulo 2^32 is well defined
    while (pos_ < in_.size() && isDigit(in_[pos_]))
        value = value * 10u + static_cast<uint32_t>(in_[pos_++] - '0');
    if (negative) value = 0u - value;
    target = static_cast<int32_t>(value);
    return word_read::ok;
}

word_read word_reader::character(char& target) {
    if (failed_) return word_read::skipped;
    if (!skipSpace()) return fail(word_read::end);
    target = in_[pos_++];
    return word_read::ok;
}

word_read word_reader::floating(float& target) {
    if (failed_) return word_read::skipped;
    if (!skipSpace()) return fail(word_read::end);
    std::size_t start = pos_;
    std::size_t limit = std::min(in_.size(), start + max_float_chars);
    std::size_t p = start;
    std::size_t taken = start;  // end of the longest prefix that forms a number
    if (p < limit && (in_[p] == '+' || in_[p] == '-')) ++p;
    bool digits = false;
    bool point = false;
    for (; p < limit; ++p) {
        if (isDigit(in_[p])) {
            digits = true;
        } else if (in_[p] == '.' && !point) {
            point = true;
        } else {
            break;
        }
        if (digits) taken = p + 1;
    }
    if (!digits) return fail(word_read::bad);
    // An exponent counts only with digits; a bare letter, signed or not, is given back.
    if (p < limit && (in_[p] == 'e' || in_[p] == 'E')) {
        ++p;
        if (p < limit && (in_[p] == '+' || in_[p] == '-')) ++p;
        for (; p < limit && isDigit(in_[p]); ++p) taken = p + 1;
    }
    std::string_view text = in_.substr(start, taken - start);
    if (text.front() == '+') text.remove_prefix(1);
    target = roundToFloat(toDouble(text));
    pos_ = taken;
    return word_read::ok;
}

}  // namespace dla
