#include "varfile.h"

#include "messages.h"
#include "word_reader.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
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

void storeText(char (&buffer)[text_capacity], std::string_view word, bool underscores_to_spaces) {
    std::size_t n = std::min(word.size(), static_cast<std::size_t>(max_text_length));
    if (n > 0) std::memcpy(buffer, word.data(), n);
    buffer[n] = '\0';
    if (underscores_to_spaces)
        for (std::size_t i = 0; i < n; ++i)
            if (buffer[i] == '_') buffer[i] = ' ';
}

// The values of one keyword after another, read by the reading rules, with what the report
// says of them: the first read that failed (where the value should have stood), and a refusing
// error, after which nothing more is read and the keyword at fault stores nothing.
class keyword_values {
public:
    explicit keyword_values(std::string_view in) : in_(in) {}

    // The next word in keyword position; false at the end of the input or after a failed read.
    bool nextKeyword(std::string_view& word) {
        if (in_.word(word) != word_read::ok) return false;
        keyword_ = word;
        keyword_line_ = in_.lineAt(in_.pos() - word.size());
        return true;
    }
    std::string_view keyword() const { return keyword_; }
    int keywordLine() const { return keyword_line_; }

    // Whether the keyword's values just read all succeeded.
    bool allRead() const { return report_.stop == parse_report::stop_kind::end_of_input && !refused_; }
    bool refused() const { return refused_; }

    void readInt(int32_t& target) {
        const std::size_t at = in_.pos();
        note(in_.integer(target), at);
    }

    void readChar(char& target) {
        const std::size_t at = in_.pos();
        note(in_.character(target), at);
    }

    void readFloat(float& target) {
        const std::size_t at = in_.pos();
        float value = target;
        const word_read got = in_.floating(value);
        note(got, at);
        if (got == word_read::ok && std::isinf(value)) {
            const std::size_t start = in_.skipFrom(at);
            refuse(parse_report::error_kind::infinite_value, in_.lineAt(start), keyword_);
            stopAt(parse_report::stop_kind::failed_read, in_.lineAt(start), in_.wordAt(start));
            return;
        }
        target = value;
    }

    void readPoint(particle& p) {
        readFloat(p.x);
        readFloat(p.y);
        readFloat(p.z);
    }

    bool readWord(std::string_view& word) {
        const std::size_t at = in_.pos();
        const word_read got = in_.word(word);
        note(got, at);
        if (got == word_read::ok && word.size() > static_cast<std::size_t>(max_text_length)) {
            const std::size_t start = in_.pos() - word.size();
            refuse(parse_report::error_kind::word_too_long, in_.lineAt(start), keyword_);
            stopAt(parse_report::stop_kind::failed_read, in_.lineAt(start), std::string(word));
            word = {};
            return false;
        }
        return got == word_read::ok;
    }

    // The word in keyword position is too long to be anything: the parse is refused there.
    void refuseKeyword() {
        refuse(parse_report::error_kind::word_too_long, keyword_line_, {});
        stopAt(parse_report::stop_kind::unknown_word, keyword_line_, std::string(keyword_));
    }

    // The word in keyword position is no keyword: the parse stops there.
    void stopAtUnknown(std::string_view keyword_before) {
        stopAt(parse_report::stop_kind::unknown_word, keyword_line_, std::string(keyword_));
        report_.keyword_before_stop = std::string(keyword_before);
    }

    parse_report& report() { return report_; }

private:
    // Records the first failed read of the parse.
    void note(word_read got, std::size_t at) {
        if (stopped_) return;
        if (got == word_read::end) {
            stopAt(parse_report::stop_kind::missing_value, keyword_line_, std::string(keyword_));
        } else if (got == word_read::bad) {
            const std::size_t start = in_.skipFrom(at);
            stopAt(parse_report::stop_kind::failed_read, in_.lineAt(start), in_.wordAt(start));
        }
    }

    void stopAt(parse_report::stop_kind kind, int line, std::string word) {
        stopped_ = true;
        report_.stop = kind;
        report_.stop_line = line;
        report_.stop_word = std::move(word);
    }

    void refuse(parse_report::error_kind kind, int line, std::string_view keyword) {
        if (report_.error == parse_report::error_kind::none) {
            report_.error = kind;
            report_.error_line = line;
            report_.error_keyword = std::string(keyword);
        }
        in_.abandon();
        refused_ = true;
    }

    word_reader in_;
    std::string_view keyword_;
    int keyword_line_ = 0;
    bool refused_ = false;  // a refusing error was found
    bool stopped_ = false;
    parse_report report_;
};

// Where the keywords of one plain value store it; the others (seed, rule, facing) have actions
// of their own.
struct setting_slot {
    keyword_id id;
    int32_t settings::*integer = nullptr;
    float settings::*floating = nullptr;
    particle settings::*point = nullptr;
    char (settings::*text)[text_capacity] = nullptr;
    bool underscores_to_spaces = false;  // a style word: "_" stands for a space
};

constexpr setting_slot setting_slots[] = {
    {.id = keyword_id::do_particles, .integer = &settings::num_particles},
    {.id = keyword_id::randomize, .integer = &settings::randomseed},
    {.id = keyword_id::minadja, .integer = &settings::min_adja},
    {.id = keyword_id::maxadja, .integer = &settings::max_adja},
    {.id = keyword_id::releaseoffset, .floating = &settings::release_radius},
    {.id = keyword_id::killoffset, .floating = &settings::kill_offset},
    {.id = keyword_id::threshold, .floating = &settings::threshold},
    {.id = keyword_id::velocity, .floating = &settings::velocity},
    {.id = keyword_id::turn, .floating = &settings::max_turn},
    {.id = keyword_id::camera, .point = &settings::camera},
    {.id = keyword_id::focus, .point = &settings::focus},
    {.id = keyword_id::light, .point = &settings::light},
    // A file name keeps its underscores.
    {.id = keyword_id::outfile, .text = &settings::out_filename},
    {.id = keyword_id::lightstyle, .text = &settings::lightstyle, .underscores_to_spaces = true},
    {.id = keyword_id::background, .text = &settings::bgstyle, .underscores_to_spaces = true},
};

const setting_slot* slotFor(keyword_id id) {
    for (const setting_slot& slot : setting_slots)
        if (slot.id == id) return &slot;
    return nullptr;
}

// One parse of one input: the loop and the keyword actions.
class parser {
public:
    parser(std::string_view in, settings& s, LList<drawrule>& rules, LList<particle>& seeds)
        : values_(in), s_(s), rules_(rules), seeds_(seeds) {}

    parse_report run() {
        std::string_view token, last_keyword;
        // The empty word is no keyword: the parse ends at the end of the input (the report
        // keeps its end_of_input) or after a failed read (it already says why).
        while (!values_.refused() && values_.nextKeyword(token)) {
            if (token.size() > static_cast<std::size_t>(max_text_length)) {
                values_.refuseKeyword();
                break;
            }
            const keyword* k = findKeyword(token);
            if (k == nullptr) {
                values_.stopAtUnknown(last_keyword);
                break;
            }
            act(k->id);
            last_keyword = token;
        }
        return values_.report();
    }

private:
    void act(keyword_id id) {
        parse_report& report = values_.report();
        if (const setting_slot* slot = slotFor(id)) {
            store(*slot);
            // The line of the setting in force, for the messages about it; a failed read of
            // outfile leaves the name empty, and the default is no line's doing.
            if (id == keyword_id::turn && values_.allRead()) report.turn_line = values_.keywordLine();
            if (id == keyword_id::outfile) report.outfile_line = values_.allRead() ? values_.keywordLine() : 0;
            return;
        }
        switch (id) {
            case keyword_id::rule:
                rule();
                return;
            case keyword_id::seed: {
                // Fields whose read fails stay 0 rather than unset.
                particle p(0.0f, 0.0f, 0.0f);
                values_.readPoint(p);
                if (!values_.refused()) seeds_.insert(p, false);
                return;
            }
            case keyword_id::facing: {
                int32_t discarded = 0;
                values_.readInt(discarded);
                return;
            }
            default:
                return;  // every other keyword has its slot
        }
    }

    // Reads the slot's value; a refused value leaves the setting as it was.
    void store(const setting_slot& slot) {
        if (slot.integer != nullptr) {
            int32_t value = s_.*slot.integer;
            values_.readInt(value);
            if (!values_.refused()) s_.*slot.integer = value;
        } else if (slot.floating != nullptr) {
            float value = s_.*slot.floating;
            values_.readFloat(value);
            if (!values_.refused()) s_.*slot.floating = value;
        } else if (slot.point != nullptr) {
            particle value = s_.*slot.point;
            values_.readPoint(value);
            if (!values_.refused()) s_.*slot.point = value;
        } else {
            std::string_view word;
            values_.readWord(word);  // a failed read gives the empty word, which is stored
            if (!values_.refused()) storeText(s_.*slot.text, word, slot.underscores_to_spaces);
        }
    }

    void rule() {
        drawrule r{};  // zeros, so that fields whose read fails hold 0 and an empty style
        values_.readInt(r.when);
        values_.readChar(r.type);
        values_.readFloat(r.radius);
        for (int i = 0; i < pointCount(r.type); ++i) values_.readInt(r.order[i]);
        std::string_view style;
        if (values_.readWord(style)) storeText(r.style, style, true);
        if (values_.refused()) return;
        rules_.insert(r, false);
        values_.report().rule_lines.push_back(values_.keywordLine());
    }

    keyword_values values_;
    settings& s_;
    LList<drawrule>& rules_;
    LList<particle>& seeds_;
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

std::string parseRefusal(const parse_report& report) {
    const std::string value = "the value of " + quoted(report.error_keyword);
    if (report.error == parse_report::error_kind::infinite_value)
        return value + " is beyond the range of a float (about 3.4e38); give a finite value";
    return (report.error_keyword.empty() ? std::string("a word") : value) +
           " is longer than 254 bytes, the most a word may hold; shorten it";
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
