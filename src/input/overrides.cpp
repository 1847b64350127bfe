#include "overrides.h"

#include <cstddef>

#include "messages.h"
#include "output_file.h"
#include "word_reader.h"

namespace dla {

namespace {

// "KEYWORD=VALUES" as "KEYWORD VALUES": only an "=" inside the first word counts, so that a
// value holding one (a style, a file name) is kept whole.
std::string setText(std::string_view value) {
    std::string text(value);
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start])) ++start;
    // Stops at the first space, so "do=2000" becomes "do 2000" while "outfile a=b.pov" is left as
    // it is.
    for (std::size_t i = start; i < text.size() && !isSpace(text[i]); ++i) {
        if (text[i] == '=') {
            text[i] = ' ';
            break;
        }
    }
    return text;
}

// Returns the empty string when the text was read to its end and held at least a keyword. The
// order matters: a refusing error also records a stop, so it is tested first, or an infinite value
// would be reported as one of the wrong kind.
std::string refusal(const override_setting& o, const parse_report& r, const std::string& keyword_read) {
    using stop = parse_report::stop_kind;
    const std::string at = overridePlace(o) + ": ";
    if (r.error != parse_report::error_kind::none) return at + parseRefusal(r);
    switch (r.stop) {
        case stop::end_of_input:
            if (keyword_read.empty()) return at + "no keyword is given; write one and its values, as in --set do=2000";
            return {};
        // With "do 5 6" the parser stops at "6" with "do" as the keyword before it, so the message
        // speaks of a surplus value. Only a word with no keyword before it gets a spelling hint.
        case stop::unknown_word: {
            if (!r.keyword_before_stop.empty())
                return at + quoted(r.stop_word) + " follows the values of " + quoted(r.keyword_before_stop) +
                       " but is not a keyword; give each keyword and its values, as in --set 'seed 5 0 0'";
            std::string hint;
            if (const keyword* meant = nearestKeyword(r.stop_word))
                hint = " (did you mean " + quoted(meant->name) + "?)";
            return at + quoted(r.stop_word) + " is not a keyword" + hint + "; dla --help lists them";
        }
        case stop::failed_read: {
            const keyword* k = findKeyword(keyword_read);
            return at + quoted(r.stop_word) + " is not a value of the kind " + quoted(keyword_read) + " needs" +
                   (k != nullptr ? " (" + std::string(k->values) + ")" : std::string()) + "; see dla --help";
        }
        // Here the stop word is the keyword itself, since the input ended where its value should
        // have stood; after a failed read it is the bad value.
        case stop::missing_value: {
            const keyword* k = findKeyword(r.stop_word);
            return at + quoted(r.stop_word) + " needs its values" +
                   (k != nullptr ? " (" + std::string(k->values) + ")" : std::string()) + "; see dla --help";
        }
    }
    return {};
}

// The first word of text: the keyword a failed read belongs to.
std::string firstWord(std::string_view text) {
    // Blank text gives the empty word, which refusal takes to mean that no keyword was given.
    std::size_t b = 0;
    while (b < text.size() && isSpace(text[b])) ++b;
    std::size_t e = b;
    while (e < text.size() && !isSpace(text[e])) ++e;
    return std::string(text.substr(b, e - b));
}

}  // namespace

override_setting makeOverride(std::string_view option, std::string_view value) {
    // The value is kept as typed for messages; only the text is rewritten for the parser.
    override_setting o{std::string(option), std::string(value), {}};
    if (option == "-n")
        o.text = "do " + o.value;
    else if (option == "--randomize")
        o.text = "randomize " + o.value;
    else if (option == "-o")
        o.text = "outfile " + o.value;
    else
        o.text = setText(value);
    return o;
}

std::string overridePlace(const override_setting& o) { return o.option + " " + quoted(o.value); }

std::string applyOverrides(const std::vector<override_setting>& overrides, settings& s, LList<drawrule>& rules,
                           LList<particle>& seeds, parse_report& report) {
    for (const override_setting& o : overrides) {
        // The values of -n, --randomize and -o are one word each: a second word would be read as
        // a keyword of its own.
        if (o.option != "--set" && o.option != "--seeds" && firstWord(o.value) != o.value)
            return overridePlace(o) + ": the value must be one word, without spaces";
        const parse_report got = parseVariables(o.text, s, rules, seeds);
        if (std::string why = refusal(o, got, firstWord(o.text)); !why.empty()) return why;
        // A variable file's name (.dla, in any letter case) given as the scene on the command line
        // is one meant as FILE: writing the scene would destroy it.
        if (got.outfile_line != 0 && nameEndsIn(s.out_filename, ".dla"))
            return overridePlace(o) + ": the scene file would be written over a variable file; name a .pov"
                                      " file, and give the variable file " +
                   (o.option == "-o" ? "without -o" : "as the last argument");
        const std::string place = overridePlace(o);
        if (got.turn_line != 0) {
            report.turn_line = 0;
            report.turn_place = place;
        }
        if (got.outfile_line != 0) {
            report.outfile_line = 0;
            report.outfile_place = place;
        }
        report.rule_places.resize(report.rule_lines.size());
        for (std::size_t i = 0; i < got.rule_lines.size(); ++i) {
            report.rule_lines.push_back(0);
            report.rule_places.push_back(place);
        }
    }
    return {};
}

}  // namespace dla
