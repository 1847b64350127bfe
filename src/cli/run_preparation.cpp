#include "run_preparation.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cpu_count.h"
#include "growth_check.h"
#include "step.h"
#include "std_streams.h"
#include "varfile_reader.h"
#include "walk_setup.h"
#include "word_reader.h"

namespace dla {

// Whether an override's text begins with the keyword.
bool setsKeyword(const override_setting& o, std::string_view keyword) {
    std::size_t b = 0;
    while (b < o.text.size() && isSpace(o.text[b])) ++b;
    const std::size_t e = b + keyword.size();
    return o.text.compare(b, keyword.size(), keyword) == 0 && (e == o.text.size() || isSpace(o.text[e]));
}

// A message about what a line of the file, or an override on the command line (place), set.
void atPlace(const messages& say, int line, const std::string& place, std::string_view text) {
    if (place.empty())
        say.atLine(line, text);
    else
        say.say(place + ": " + std::string(text));
}

namespace {

// A parse that stops before the end is allowed (files carry notes after their last keyword),
// but the user hears where it stopped.
void warnAboutStop(messages& say, const parse_report& r, LList<drawrule>& rules) {
    using k = parse_report::stop_kind;
    const std::string line = "line " + std::to_string(r.stop_line) + ": ";
    switch (r.stop) {
        case k::end_of_input:
            return;
        case k::unknown_word: {
            std::string hint;
            if (const keyword* meant = nearestKeyword(r.stop_word)) {
                std::string lower = r.stop_word;
                for (char& c : lower)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                hint = std::string(lower == meant->name ? "keywords are written in lower case; " : "") +
                       "did you mean " + quoted(meant->name) + "?";
            }
            // A rule of a type that reads no points takes the words meant for them as its
            // radius and style, and reading stops at a word after them: name the letter.
            if (r.keyword_before_stop == "rule" && rules.size > 0 && pointCount(rules.head->item.type) == 0) {
                const char type = rules.head->item.type;
                hint = (hint.empty() ? "" : hint + "; ") + std::string("the rule before it has the type letter ") +
                       quoted(std::string_view(&type, 1)) +
                       ", which reads no points, so the words after its radius were taken for its style";
            }
            say.warn(r.stop_line,
                     "reading stopped at " + quoted(r.stop_word) + ", which is not a keyword" +
                         (hint.empty() ? "" : " (" + hint + ")") + "; the rest of the file is ignored",
                     line + "reading stopped at " + quoted(r.stop_word) + (hint.empty() ? "" : " (" + hint + ")"));
            return;
        }
        case k::failed_read:
            say.warn(r.stop_line,
                     "reading stopped at " + quoted(r.stop_word) +
                         ", which is not a value of the kind its keyword needs; the rest of the file is ignored",
                     line + "reading stopped at the value " + quoted(r.stop_word));
            return;
        case k::missing_value:
            say.warn(r.stop_line,
                     "the file ends before all the values of " + quoted(r.stop_word) +
                         " are given; add the missing values",
                     line + "values of " + quoted(r.stop_word) + " missing");
            return;
    }
}

// -n 0 reads as the file's "do 0", which grows the default 100 gliders: a count asked for on the
// command line that is not the count grown is said aloud.
void warnAboutDefaultCount(messages& say, const settings& s, const std::vector<override_setting>& overrides) {
    if (s.num_particles > 0) return;
    const override_setting* last = nullptr;
    for (const override_setting& o : overrides)
        if (setsKeyword(o, "do")) last = &o;
    if (last == nullptr) return;
    say.warn(-1, overridePlace(*last) + ": a count of 0 or less grows the default 100 gliders, as \"do\" does in a"
                                       " variable file; give 1 or more for another count",
             overridePlace(*last) + " grows 100 gliders");
}

void warnAtPlace(messages& say, int line, const std::string& place, std::string_view text, std::string brief) {
    if (place.empty())
        say.warn(line, text, std::move(brief));
    else
        say.warn(-1, place + ": " + std::string(text), std::move(brief));
}

// 0 is the glider; a negative number names the first particle, like 1.
int32_t pointNamed(int32_t n) { return n < 0 ? 1 : n; }

// Refusals of rules that can fire; false after a message.
bool checkRules(messages& say, const settings& s, LList<drawrule>& rules, const parse_report& r) {
    // The list holds this parse's rules newest first; the report lists their lines in the
    // file's order.
    std::vector<drawrule> in_file_order;
    for (LListIter<drawrule> it(rules); !it.atEnd() && in_file_order.size() < r.rule_lines.size(); it.step())
        in_file_order.push_back(it.item());
    std::reverse(in_file_order.begin(), in_file_order.end());
    for (size_t i = 0; i < in_file_order.size(); ++i) {
        const drawrule& rule = in_file_order[i];
        const int line = r.rule_lines[i];
        const std::string place = i < r.rule_places.size() ? r.rule_places[i] : std::string();
        const std::string at = place.empty() ? "line " + std::to_string(line) + ": " : place + ": ";
        if (pointCount(rule.type) == 0) {
            const std::string letter = quoted(std::string_view(&rule.type, 1));
            warnAtPlace(say, line, place,
                     "the rule's type letter " + letter +
                         " is not s, c or t, so the rule never draws; write s (sphere), c (cylinder) or t (triangle)",
                     at + "rule of type " + letter + " never draws");
            continue;
        }
        if (rule.when < s.min_adja || rule.when > s.max_adja) {
            const std::string range = s.min_adja == s.max_adja
                                          ? count(s.min_adja, "particle", "particles")
                                          : std::to_string(s.min_adja) + " to " + std::to_string(s.max_adja) + " particles";
            warnAtPlace(say, line, place,
                     "the rule is for gliders touching " + count(rule.when, "particle", "particles") +
                         ", but gliders join touching " + range +
                         " (minadja to maxadja), so it never fires; change its WHEN or minadja and maxadja",
                     at + "rule for " + std::to_string(rule.when) + " never fires");
            continue;
        }
        for (int p = 0; p < pointCount(rule.type); ++p) {
            if (rule.order[p] > rule.when) {
                atPlace(say, line, place, "the rule fires for gliders touching " +
                                     count(rule.when, "particle", "particles") + " but names point " +
                                     std::to_string(rule.order[p]) +
                                     ", which such a glider does not have; use point numbers from 0 (the glider) to " +
                                     std::to_string(rule.when));
                return false;
            }
        }
        if (rule.type == 'c' && pointNamed(rule.order[0]) == pointNamed(rule.order[1])) {
            const bool negative = rule.order[0] < 0 || rule.order[1] < 0;
            atPlace(say, line, place, "the cylinder rule names the same point for both ends (" +
                                 std::to_string(rule.order[0]) + " and " + std::to_string(rule.order[1]) +
                                 (negative ? "; a negative number means 1" : "") +
                                 "), a cylinder POV-Ray refuses; name two different points");
            return false;
        }
    }
    return true;
}

// Why a finished run drew nothing, for the warning that says so.
std::string whyNothingWasDrawn(const parse_report& report, const settings& s, const povout& scene) {
    if (report.rule_lines.empty()) {
        if (report.stop != parse_report::stop_kind::end_of_input)
            return "no rule was read, since reading stopped at line " + std::to_string(report.stop_line) +
                   " (see the warning above); fix that line";
        return "the variable file has no rule; add one, as in \"rule 1 s 0.5 0 pigment{color_Red}\"";
    }
    if (scene.skippedCylinders() > 0)
        return "every cylinder was left out (see above)";
    return "no rule fired for gliders touching " + std::to_string(s.min_adja) +
           (s.min_adja == s.max_adja ? "" : " to " + std::to_string(s.max_adja)) +
           " particles (see the warnings above); give a rule of type s, c or t for those";
}

}  // namespace

int prepareWith(messages& say, std::string_view text, settings& s, LList<drawrule>& rules, LList<particle>& seeds,
                std::FILE* console, parse_report* parsed, walk_params* walk,
                const std::vector<override_setting>& overrides, const console_check& check_console) {
    parse_report report = parseVariables(text, s, rules, seeds);
    if (parsed != nullptr) *parsed = report;
    if (report.error != parse_report::error_kind::none) {
        say.atLine(report.error_line, parseRefusal(report));
        return status_varfile_refused;
    }
    if (const std::string why = applyOverrides(overrides, s, rules, seeds, report); !why.empty()) {
        say.say(why);
        return status_varfile_refused;
    }
    if (parsed != nullptr) *parsed = report;
    warnAboutStop(say, report, rules);
    warnAboutDefaultCount(say, s, overrides);
    if (check_console)
        if (const int status = check_console(s, report, console); status != status_ok) return status;

    if (console != nullptr) {
        std::fputs("Parse complete.  Beginning construction.\n", console);
        if (std::string failure; !consoleWritten(console, failure)) {
            say.say("writing to standard output failed: " + failure + "; free some space or send the output elsewhere");
            return status_console_write_failed;
        }
    }
    applyDefaults(s);

    const walk_setup setup = setUpWalk(s);
    if (!setup.turn_refusal.empty()) {
        atPlace(say, report.turn_line, report.turn_place, setup.turn_refusal);
        return status_varfile_refused;
    }
    if (!checkRules(say, s, rules, report)) return status_varfile_refused;
    if (const growth_verdict v = checkGrowth(setup.params, seeds); v.status != status_ok) {
        say.inFile(v.message);
        return v.status;
    }
    if (walk != nullptr) *walk = setup.params;
    return status_ok;
}

int prepareRun(const std::string& varfile, std::string_view text, settings& s, LList<drawrule>& rules,
               LList<particle>& seeds, std::FILE* console, std::FILE* errors, parse_report* parsed,
               std::vector<std::string>* warnings, const std::vector<override_setting>& overrides, walk_params* walk) {
    messages say(errors, varfile);
    const int status = prepareWith(say, text, s, rules, seeds, console, parsed, walk, overrides);
    if (warnings != nullptr) *warnings = say.warnings();
    return status;
}

int readVariableFile(messages& say, const std::string& name, std::string& text, file_identity& id,
                     std::string_view advice) {
    std::string reason;
    const read_outcome read = readVarFile(name, text, reason, id);
    if (read == read_outcome::too_large) {
        say.inFile("the variable file holds more than 256 MiB, the most dla reads; a variable file is a short"
                   " list of keywords, so check that this is the file meant");
        return status_varfile_refused;
    }
    if (read != read_outcome::ok) {
        say.say("cannot read the variable file " + quotedName(name) + ": " + reason + std::string(advice));
        return status_varfile_unreadable;
    }
    return status_ok;
}

void warnAboutThreads(messages& say, int threads, const std::string& spelled, const std::string& option) {
    if (const int cpus = usableCpus(); threads > cpus)
        say.warn(-1, spelled + std::to_string(threads) + " asks for more threads than the " +
                         count(cpus, "CPU", "CPUs") + " this run may use; they take turns on them, which is slower"
                         " than " + spelled + std::to_string(cpus) + " (leave " + option + " out to take one for each)",
                 "more threads than CPUs");
}

void warnAboutScene(messages& say, const povout& scene, const std::string& scene_name, const parse_report& report,
                    const settings& s) {
    if (const long skipped = scene.skippedCylinders(); skipped > 0)
        say.warn(-1,
                 count(skipped, "cylinder was", "cylinders were") + " left out of " + quotedName(scene_name) +
                     " because " + (skipped == 1 ? "its" : "their") +
                     " two ends coincide, which POV-Ray refuses (this happens with a threshold of"
                     " 1 or more, or with seeds at the same place)",
                 count(skipped, "cylinder", "cylinders") + " left out");
    if (scene.spheres() + scene.cylinders() + scene.triangles() == 0)
        say.warn(-1, "the scene " + quotedName(scene_name) +
                         " holds no primitive, so it renders as plain background: " +
                         whyNothingWasDrawn(report, s, scene),
                 "the scene holds no primitive");
}

}  // namespace dla
