#include "varfile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace dla {

std::string cleanInput(std::string_view raw) {
    // A byte 26 ends a text file; nothing after it is input.
    std::size_t end = raw.find('\x1a');
    if (end != std::string_view::npos) raw = raw.substr(0, end);
    std::string out;
    out.reserve(raw.size());
    for (char c : raw)
        if (c != '\r') out.push_back(c);
    return out;
}

namespace {

constexpr bool isSpace(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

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

enum class outcome {
    ok,
    end,      // the end of the input came before the value
    bad,      // what stood there is not a value of the kind read
    skipped,  // the input was already exhausted; nothing was taken
};

// The reading rules over the cleaned input. Once a read fails, every later read takes nothing.
class reader {
public:
    explicit reader(std::string_view in) : in_(in) {}

    std::size_t pos() const { return pos_; }

    // After a refusing error nothing more is read.
    void abandon() { failed_ = true; }

    // The first byte at or after p that is not whitespace.
    std::size_t skipFrom(std::size_t p) const {
        while (p < in_.size() && isSpace(in_[p])) ++p;
        return p;
    }

    // Line (from 1) of a byte position; counting resumes where the last question left off.
    int lineAt(std::size_t p) {
        if (p < counted_) {
            counted_ = 0;
            line_ = 1;
        }
        for (; counted_ < p && counted_ < in_.size(); ++counted_)
            if (in_[counted_] == '\n') ++line_;
        return line_;
    }

    // The bytes from p up to the next whitespace: what the user sees where a read stopped.
    std::string wordAt(std::size_t p) const {
        std::size_t e = p;
        while (e < in_.size() && !isSpace(in_[e])) ++e;
        return std::string(in_.substr(p, e - p));
    }

    outcome word(std::string_view& out) {
        out = {};
        if (failed_) return outcome::skipped;
        if (!skipSpace()) return fail(outcome::end);
        std::size_t start = pos_;
        while (pos_ < in_.size() && !isSpace(in_[pos_])) ++pos_;
        out = in_.substr(start, pos_ - start);
        return outcome::ok;
    }

    outcome integer(int32_t& target) {
        if (failed_) return outcome::skipped;
        if (!skipSpace()) return fail(outcome::end);
        bool negative = false;
        if (in_[pos_] == '+' || in_[pos_] == '-') {
            negative = in_[pos_] == '-';
            ++pos_;
            // The sign may stand apart from its digits.
            if (!skipSpace()) return fail(outcome::bad);
        }
        if (!isDigit(in_[pos_])) return fail(outcome::bad);
        uint32_t value = 0;  // unsigned, so that the wrap modulo 2^32 is well defined
        while (pos_ < in_.size() && isDigit(in_[pos_]))
            value = value * 10u + static_cast<uint32_t>(in_[pos_++] - '0');
        if (negative) value = 0u - value;
        target = static_cast<int32_t>(value);
        return outcome::ok;
    }

    outcome character(char& target) {
        if (failed_) return outcome::skipped;
        if (!skipSpace()) return fail(outcome::end);
        target = in_[pos_++];
        return outcome::ok;
    }

    outcome floating(float& target) {
        if (failed_) return outcome::skipped;
        if (!skipSpace()) return fail(outcome::end);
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
        if (!digits) return fail(outcome::bad);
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
        return outcome::ok;
    }

private:
    // Skips whitespace; false when the end of the input comes first.
    bool skipSpace() {
        while (pos_ < in_.size() && isSpace(in_[pos_])) ++pos_;
        return pos_ < in_.size();
    }

    outcome fail(outcome why) {
        failed_ = true;
        return why;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    std::size_t counted_ = 0;
    int line_ = 1;
};

void storeText(char (&buffer)[text_capacity], std::string_view word, bool underscores_to_spaces) {
    std::size_t n = std::min(word.size(), static_cast<std::size_t>(max_text_length));
    if (n > 0) std::memcpy(buffer, word.data(), n);
    buffer[n] = '\0';
    if (underscores_to_spaces)
        for (std::size_t i = 0; i < n; ++i)
            if (buffer[i] == '_') buffer[i] = ' ';
}

// One parse of one input: the loop, the keyword actions and what is reported about them.
class parser {
public:
    parser(std::string_view in, settings& s, LList<drawrule>& rules, LList<particle>& seeds)
        : in_(in), s_(s), rules_(rules), seeds_(seeds) {}

    parse_report run() {
        bool quit = false;
        while (!quit && !refused_) {
            std::string_view token;
            outcome got = in_.word(token);
            // The empty word is no keyword: the parse ends here. At the end of the input the
            // report keeps its end_of_input; after a failed read it already says why.
            if (got != outcome::ok) break;
            std::size_t token_pos = in_.pos() - token.size();
            keyword_ = token;
            keyword_line_ = in_.lineAt(token_pos);
            if (token.size() > static_cast<std::size_t>(max_text_length)) {
                refuse(parse_report::error_kind::word_too_long, keyword_line_, {});
                stopAt(parse_report::stop_kind::unknown_word, keyword_line_, std::string(token));
                break;
            }
            if (!dispatch(token)) {
                stopAt(parse_report::stop_kind::unknown_word, keyword_line_, std::string(token));
                report_.keyword_before_stop = std::string(last_keyword_);
                quit = true;
            }
            last_keyword_ = token;
        }
        return report_;
    }

private:
    // Runs the keyword's action; false when the word is no keyword.
    bool dispatch(std::string_view word) {
        const keyword* k = findKeyword(word);
        if (k == nullptr) return false;
        switch (k->id) {
            case keyword_id::rule:
                rule();
                break;
            case keyword_id::outfile:
                text(s_.out_filename, false);
                // A failed read leaves the name empty, and the default is no line's doing.
                report_.outfile_line = valueRead() ? keyword_line_ : 0;
                break;
            case keyword_id::randomize:
                integer(s_.randomseed);
                break;
            case keyword_id::do_particles:
                integer(s_.num_particles);
                break;
            case keyword_id::releaseoffset:
                floating(s_.release_radius);
                break;
            case keyword_id::killoffset:
                floating(s_.kill_offset);
                break;
            case keyword_id::minadja:
                integer(s_.min_adja);
                break;
            case keyword_id::maxadja:
                integer(s_.max_adja);
                break;
            case keyword_id::threshold:
                floating(s_.threshold);
                break;
            case keyword_id::velocity:
                floating(s_.velocity);
                break;
            case keyword_id::turn:
                floating(s_.max_turn);
                if (valueRead()) report_.turn_line = keyword_line_;
                break;
            case keyword_id::facing: {
                int32_t discarded = 0;
                readInt(discarded);
                break;
            }
            case keyword_id::camera:
                point(s_.camera);
                break;
            case keyword_id::focus:
                point(s_.focus);
                break;
            case keyword_id::light:
                point(s_.light);
                break;
            case keyword_id::background:
                text(s_.bgstyle, true);
                break;
            case keyword_id::lightstyle:
                text(s_.lightstyle, true);
                break;
            case keyword_id::seed: {
                // Fields whose read fails stay 0 rather than unset.
                particle p(0.0f, 0.0f, 0.0f);
                readPoint(p);
                if (!refused_) seeds_.insert(p, false);
                break;
            }
        }
        return true;
    }

    void rule() {
        drawrule r{};  // zeros, so that fields whose read fails hold 0 and an empty style
        readInt(r.when);
        readChar(r.type);
        readFloat(r.radius);
        for (int i = 0; i < pointCount(r.type); ++i) readInt(r.order[i]);
        std::string_view style;
        if (readWord(style)) storeText(r.style, style, true);
        if (refused_) return;
        rules_.insert(r, false);
        report_.rule_lines.push_back(keyword_line_);
    }

    // Whether the keyword's values just read all succeeded.
    bool valueRead() const { return report_.stop == parse_report::stop_kind::end_of_input && !refused_; }

    void integer(int32_t& target) {
        int32_t value = target;
        readInt(value);
        if (!refused_) target = value;
    }

    void floating(float& target) {
        float value = target;
        readFloat(value);
        if (!refused_) target = value;
    }

    void point(particle& target) {
        particle value = target;
        readPoint(value);
        if (!refused_) target = value;
    }

    void text(char (&target)[text_capacity], bool underscores_to_spaces) {
        std::string_view word;
        readWord(word);  // a failed read gives the empty word, which is stored
        if (!refused_) storeText(target, word, underscores_to_spaces);
    }

    void readPoint(particle& p) {
        readFloat(p.x);
        readFloat(p.y);
        readFloat(p.z);
    }

    void readInt(int32_t& target) {
        std::size_t at = in_.pos();
        note(in_.integer(target), at);
    }

    void readChar(char& target) {
        std::size_t at = in_.pos();
        note(in_.character(target), at);
    }

    void readFloat(float& target) {
        std::size_t at = in_.pos();
        float value = target;
        outcome got = in_.floating(value);
        note(got, at);
        if (got == outcome::ok && std::isinf(value)) {
            std::size_t start = valueStart(at);
            refuse(parse_report::error_kind::infinite_value, in_.lineAt(start), keyword_);
            stopAt(parse_report::stop_kind::failed_read, in_.lineAt(start), in_.wordAt(start));
            return;
        }
        target = value;
    }

    bool readWord(std::string_view& word) {
        std::size_t at = in_.pos();
        outcome got = in_.word(word);
        note(got, at);
        if (got == outcome::ok && word.size() > static_cast<std::size_t>(max_text_length)) {
            std::size_t start = in_.pos() - word.size();
            refuse(parse_report::error_kind::word_too_long, in_.lineAt(start), keyword_);
            stopAt(parse_report::stop_kind::failed_read, in_.lineAt(start), std::string(word));
            word = {};
            return false;
        }
        return got == outcome::ok;
    }

    // Records the first failed read of the parse: where the value should have stood.
    void note(outcome got, std::size_t at) {
        if (stopped_) return;
        if (got == outcome::end) {
            stopAt(parse_report::stop_kind::missing_value, keyword_line_, std::string(keyword_));
        } else if (got == outcome::bad) {
            std::size_t start = valueStart(at);
            stopAt(parse_report::stop_kind::failed_read, in_.lineAt(start), in_.wordAt(start));
        }
    }

    // The first byte after the whitespace in front of a value that began at `at`.
    std::size_t valueStart(std::size_t at) const { return in_.skipFrom(at); }

    void stopAt(parse_report::stop_kind kind, int line, std::string word) {
        stopped_ = true;
        report_.stop = kind;
        report_.stop_line = line;
        report_.stop_word = std::move(word);
    }

    // A refusing error ends the parse at once; nothing of the keyword at fault is stored.
    void refuse(parse_report::error_kind kind, int line, std::string_view keyword) {
        if (report_.error == parse_report::error_kind::none) {
            report_.error = kind;
            report_.error_line = line;
            report_.error_keyword = std::string(keyword);
        }
        in_.abandon();
        refused_ = true;
    }

    reader in_;
    settings& s_;
    LList<drawrule>& rules_;
    LList<particle>& seeds_;
    std::string_view keyword_;
    std::string_view last_keyword_;
    int keyword_line_ = 0;
    bool refused_ = false;  // a refusing error was found: the keyword at fault stores nothing
    bool stopped_ = false;
    parse_report report_;
};

// Edits that turn a into b, with a swap of two neighbours as one edit; stops counting past
// limit + 1, which is all the caller asks.
std::size_t editDistance(std::string_view a, std::string_view b, std::size_t limit) {
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
    // Three rows of the table suffice: the swap looks two rows back.
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        std::swap(before, last);
        std::swap(last, row);
    }
    return std::min(last[b.size()], limit + 1);
}

}  // namespace

const keyword* findKeyword(std::string_view word) {
    for (const keyword& k : keywords)
        if (k.name == word) return &k;
    return nullptr;
}

const keyword* nearestKeyword(std::string_view word) {
    if (word.empty() || word.size() > 20) return nullptr;
    std::string lower(word);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const keyword* best = nullptr;
    std::size_t best_distance = 0;
    for (const keyword& k : keywords) {
        // One slip in a short keyword, two in a longer one: "do" is one edit from many words.
        const std::size_t limit = k.name.size() >= 5 ? 2 : 1;
        const std::size_t d = editDistance(lower, k.name, limit);
        if (d <= limit && (best == nullptr || d < best_distance)) {
            best = &k;
            best_distance = d;
        }
    }
    return best;
}

parse_report parseVariables(std::string_view raw, settings& s, LList<drawrule>& rules,
                            LList<particle>& seeds) {
    std::string input = cleanInput(raw);
    return parser(input, s, rules, seeds).run();
}

void applyDefaults(settings& s) {
    if (s.num_particles <= 0) s.num_particles = 100;
    if (s.release_radius <= 1.0f) s.release_radius = 2.0f;
    if (static_cast<double>(s.kill_offset) <= static_cast<double>(s.release_radius) + 1.0)
        s.kill_offset = 2.0f;
    if (s.min_adja <= 0) s.min_adja = 1;
    if (s.max_adja < s.min_adja) s.max_adja = s.min_adja;
    if (s.threshold <= 0.0f) s.threshold = 0.05f;
    if (s.velocity <= 0.0f) s.velocity = 0.5f;
    if (s.max_turn <= 0.0f) s.max_turn = 6.28f;
    if (s.out_filename[0] == '\0') storeText(s.out_filename, "output.pov", false);
    if (s.lightstyle[0] == '\0') storeText(s.lightstyle, "color White", false);
    if (s.bgstyle[0] == '\0') storeText(s.bgstyle, "color White", false);
    if (s.randomseed < 0) s.randomseed = 0;
}

}  // namespace dla
