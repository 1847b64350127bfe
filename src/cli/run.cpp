#include "run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cluster.h"
#include "cluster_stats.h"
#include "growth_check.h"
#include "help.h"
#include "messages.h"
#include "progress.h"
#include "stop_signal.h"
#include "summary.h"
#include "indexed_walker.h"
#include "options.h"
#include "parallel_walker.h"
#include "points.h"
#include "povout.h"
#include "random.h"
#include "varfile.h"
#include "view.h"
#include "stall_watch.h"
#include "std_streams.h"
#include "varfile_reader.h"
#include "walker.h"

namespace dla {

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
        const std::string at = "line " + std::to_string(line) + ": ";
        if (pointCount(rule.type) == 0) {
            const std::string letter = quoted(std::string_view(&rule.type, 1));
            say.warn(line,
                     "the rule's type letter " + letter +
                         " is not s, c or t, so the rule never draws; write s (sphere), c (cylinder) or t (triangle)",
                     at + "rule of type " + letter + " never draws");
            continue;
        }
        if (rule.when < s.min_adja || rule.when > s.max_adja) {
            const std::string range = s.min_adja == s.max_adja
                                          ? count(s.min_adja, "particle", "particles")
                                          : std::to_string(s.min_adja) + " to " + std::to_string(s.max_adja) + " particles";
            say.warn(line,
                     "the rule is for gliders touching " + count(rule.when, "particle", "particles") +
                         ", but gliders join touching " + range +
                         " (minadja to maxadja), so it never fires; change its WHEN or minadja and maxadja",
                     at + "rule for " + std::to_string(rule.when) + " never fires");
            continue;
        }
        for (int p = 0; p < pointCount(rule.type); ++p) {
            if (rule.order[p] > rule.when) {
                say.atLine(line, "the rule fires for gliders touching " +
                                     count(rule.when, "particle", "particles") + " but names point " +
                                     std::to_string(rule.order[p]) +
                                     ", which such a glider does not have; use point numbers from 0 (the glider) to " +
                                     std::to_string(rule.when));
                return false;
            }
        }
        if (rule.type == 'c' && pointNamed(rule.order[0]) == pointNamed(rule.order[1])) {
            const bool negative = rule.order[0] < 0 || rule.order[1] < 0;
            say.atLine(line, "the cylinder rule names the same point for both ends (" +
                                 std::to_string(rule.order[0]) + " and " + std::to_string(rule.order[1]) +
                                 (negative ? "; a negative number means 1" : "") +
                                 "), a cylinder POV-Ray refuses; name two different points");
            return false;
        }
    }
    return true;
}

// The step angles are drawn modulo grad * max_turn truncated, which must be at least 1 and
// fit an int.
bool checkTurn(messages& say, const parse_report& report, const settings& s) {
    const double width = stepWidth(s.grad, s.max_turn);
    if (width >= 1.0 && width < 2147483648.0) return true;
    const std::string range = "a turn must be greater than 0.0001 and at most 214748.36 radians";
    const std::string value = quoted("turn") + " " + shortNumber(s.max_turn);
    if (width < 1.0)
        say.atLine(report.turn_line, value + " is too small: " + range +
                                            ", and 0.0001 itself reads as a float just below 0.0001;"
                                            " write 0.00011 or more");
    else
        say.atLine(report.turn_line, value + " is too large: " + range);
    return false;
}

int prepareWith(messages& say, std::string_view text, settings& s, LList<drawrule>& rules, LList<particle>& seeds,
                std::FILE* console, parse_report* parsed) {
    const parse_report report = parseVariables(text, s, rules, seeds);
    if (parsed != nullptr) *parsed = report;
    switch (report.error) {
        case parse_report::error_kind::none:
            break;
        case parse_report::error_kind::word_too_long:
            say.atLine(report.error_line,
                       (report.error_keyword.empty() ? std::string("a word")
                                                     : "the value of " + quoted(report.error_keyword)) +
                           " is longer than 254 bytes, the most a word may hold; shorten it");
            return status_varfile_refused;
        case parse_report::error_kind::infinite_value:
            say.atLine(report.error_line, "the value of " + quoted(report.error_keyword) +
                                              " is beyond the range of a float (about 3.4e38); give a finite value");
            return status_varfile_refused;
    }
    warnAboutStop(say, report, rules);

    if (console != nullptr) {
        std::fputs("Parse complete.  Beginning construction.\n", console);
        if (std::string failure; !consoleWritten(console, failure)) {
            say.say("writing to standard output failed: " + failure + "; free some space or send the output elsewhere");
            return status_console_write_failed;
        }
    }
    applyDefaults(s);

    if (!checkTurn(say, report, s) || !checkRules(say, s, rules, report)) return status_varfile_refused;
    if (const growth_verdict v = checkGrowth(s, seeds); v.status != status_ok) {
        say.inFile(v.message);
        return v.status;
    }
    return status_ok;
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

// Whether two descriptors lead to one terminal.
bool sameTerminal(int a, int b) {
    struct stat sa {}, sb {};
    return ::isatty(a) == 1 && ::isatty(b) == 1 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
           sa.st_rdev == sb.st_rdev;
}

// This program's file, for the render command; empty when it cannot be told.
std::string thisProgram() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool sameFile(const char* name, const file_identity& id) {
    struct stat st {};
    return ::stat(name, &st) == 0 && st.st_dev == id.device && st.st_ino == id.inode;
}

// What the page file tells of the run besides its particles.
view_setup viewSetup(const settings& s, const std::string& varfile, LList<particle>& seeds) {
    view_setup v;
    v.scene = s.out_filename;
    v.varfile = varfile;
    v.planned = int64_t{seeds.size} + s.num_particles;
    v.camera = s.camera, v.focus = s.focus, v.light = s.light;
    v.background = s.bgstyle;
    return v;
}

}  // namespace

int prepareRun(const std::string& varfile, std::string_view text, settings& s, LList<drawrule>& rules,
               LList<particle>& seeds, std::FILE* console, std::FILE* errors, parse_report* parsed,
               std::vector<std::string>* warnings) {
    messages say(errors, varfile);
    const int status = prepareWith(say, text, s, rules, seeds, console, parsed);
    if (warnings != nullptr) *warnings = say.warnings();
    return status;
}

namespace {

int runChecked(int argc, char** argv, walker_kind kind) {
    const auto started = std::chrono::steady_clock::now();
    options opts;
    std::string option_error;
    if (!parseOptions(argc, argv, opts, option_error)) {
        messages(stderr, opts.varfile).say(option_error + "; " + usage_line + " (see dla --help)");
        return status_varfile_unreadable;
    }
    const std::string varfile = opts.varfile;
    if (opts.help) {
        std::fputs(helpText().c_str(), stdout);
        std::fflush(stdout);
        return status_ok;
    }
    if (opts.version) {
        std::fputs("dla " DLA_VERSION "\n", stdout);
        std::fflush(stdout);
        return status_ok;
    }

    messages say(stderr, varfile);
    std::string text, reason;
    file_identity varfile_id;
    const read_outcome read = readVarFile(varfile, text, reason, varfile_id);
    if (read == read_outcome::too_large) {
        say.inFile("the variable file holds more than 256 MiB, the most dla reads; a variable file is a short"
                   " list of keywords, so check that this is the file meant");
        return status_varfile_refused;
    }
    if (read != read_outcome::ok) {
        say.say("cannot read the variable file " + quoted(varfile, 200) + ": " + reason +
                (opts.varfile_given ? "; check the name, or see dla --help"
                                    : "; with no argument dla reads default.dla in the working folder,"
                                      " so name a variable file, as in: dla coral.dla"));
        return status_varfile_unreadable;
    }

    // A quiet run prints nothing on standard output, so that its stdout is empty on success.
    std::FILE* console = opts.quiet ? nullptr : stdout;
    settings s;
    parse_report report;
    const int prepared = prepareWith(say, text, s, drawrules, structure, console, &report);
    if (prepared != status_ok) return prepared;

    const std::string scene_name = s.out_filename;
    // Opening the scene file truncates it: it must not be the variable file itself.
    if (sameFile(s.out_filename, varfile_id)) {
        say.atLine(report.outfile_line, "the scene file " + quoted(scene_name, 200) +
                                            " is the variable file itself, which writing it would destroy;"
                                            " name another outfile");
        return status_scene_unopenable;
    }

    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const bool show_summary = terminal || opts.summary;
    // Count lines on the same terminal would run into a line redrawn in place, so the progress
    // line is for runs whose count lines go elsewhere (-q, or stdout redirected).
    const bool show_progress = terminal && (opts.quiet || !sameTerminal(STDOUT_FILENO, STDERR_FILENO));

    // Opened, not yet truncated: a refusal from here on leaves them as they were.
    points_writer points(opts.points_file);
    stats_collector stats(opts.stats, opts.stats_file);
    view_writer view(opts.view_file);
    for (const std::string& why :
         {points.refusal(varfile, scene_name), stats.refusal(varfile, scene_name, opts.points_file),
          view.refusal(varfile, scene_name, opts.points_file)}) {
        if (why.empty()) continue;
        say.say(why);
        return status_scene_unopenable;
    }

    seedRandom(s.randomseed);
    guardAgainstSignals();
    povout scene(s.out_filename);
    if (scene.busy()) {
        say.atLine(report.outfile_line,
                   "the scene file " + quoted(scene_name, 200) + " is being written by another run" +
                       (scene.busyHolder() > 0 ? " (process " + std::to_string(scene.busyHolder()) + ")" : "") +
                       "; wait for it to end, or name another outfile");
        return status_scene_unopenable;
    }
    if (!scene.isOpen()) {
        say.atLine(report.outfile_line, "cannot write the scene file " + quoted(scene_name, 200) + ": " +
                                            scene.openError() +
                                            "; check that its folder exists and may be written,"
                                            " or name another outfile");
        return status_scene_unopenable;
    }

    observer_list observers;
    stop_count stopped_at;
    observers.add(stopped_at);
    stall_watch stall(stderr);
    observers.add(stall);
    cluster_extent extent;
    for (LListIter<particle> it(structure); !it.atEnd(); it.step()) extent.add(it.item());
    observers.add(extent);
    std::optional<progress_line> progress;
    if (show_progress) {
        progress.emplace(stderr, s.num_particles);
        observers.add(*progress);
    }
    if (show_summary)
        reportStopOnSignal(s.num_particles, quoted(scene_name, 200) + " holds only complete lines, and renders",
                           show_progress ? progress_width : 0);
    try {
        scene.setup(s.camera, s.focus, s.light, s.lightstyle, s.bgstyle);
        if (points.isWanted()) {
            points.begin(structure);
            observers.add(points);
        }
        if (view.isWanted()) {
            view.begin(viewSetup(s, varfile, structure), structure);
            observers.add(view);
        }
        if (stats.isWanted()) {
            stats.begin();
            observers.add(stats);
        }
        if (kind == walker_kind::indexed)
            constructOnThreads(opts.threads, s, structure, drawrules, scene, console, &observers);
        else
            construct(s, structure, drawrules, scene, console, &observers);
        if (progress) progress->clear();
        if (view.isWanted()) view.finish();
        if (stats.isWanted()) stats.finish(structure, stderr);
    } catch (const console_write_error& e) {
        if (progress) progress->clear();
        say.say("writing a count line to standard output failed: " + std::string(e.what()) + "; the scene file " +
                quoted(scene_name, 200) + " holds the lines written before, so free some space or send the output"
                " elsewhere and run again");
        return status_console_write_failed;
    } catch (const output_write_error& e) {
        if (progress) progress->clear();
        say.say(e.what());
        return status_scene_write_failed;
    } catch (const scene_write_error& e) {
        if (progress) progress->clear();
        say.say("writing the scene file " + quoted(scene_name, 200) + " failed: " + e.what() +
                "; the file holds only the lines written before, so make room and run again");
        return status_scene_write_failed;
    }
    if (progress) progress->clear();

    if (scene.skippedCylinders() > 0) {
        const long skipped = scene.skippedCylinders();
        say.warn(-1,
                 count(skipped, "cylinder was", "cylinders were") + " left out of " + quoted(scene_name, 200) +
                     " because " + (skipped == 1 ? "its" : "their") +
                     " two ends coincide, which POV-Ray refuses (this happens with a threshold of"
                     " 1 or more, or with seeds at the same place)",
                 count(skipped, "cylinder", "cylinders") + " left out");
    }
    if (scene.spheres() + scene.cylinders() + scene.triangles() == 0)
        say.warn(-1, "the scene " + quoted(scene_name, 200) + " holds no primitive, so it renders as plain background: " +
                         whyNothingWasDrawn(report, s, scene),
                 "the scene holds no primitive");

    if (show_summary) {
        run_summary r;
        r.joined = s.num_particles;
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        r.spheres = scene.spheres();
        r.cylinders = scene.cylinders();
        r.triangles = scene.triangles();
        r.scene_name = scene_name;
        r.scene_bytes = scene.bytesWritten();
        r.extent = &extent;
        r.render_command = renderCommand(thisProgram(), scene_name);
        r.warnings = say.warnings();
        for (const std::string& line : summaryLines(r)) say.say(line);
    }
    return status_ok;
}

}  // namespace

int runDla(int argc, char** argv, walker_kind kind) {
    openClosedStandardStreams();
    try {
        return runChecked(argc, argv, kind);
    } catch (const std::bad_alloc&) {
        // Built from constants: there may be no memory for anything else.
        std::fputs("dla: out of memory; lower \"do\", use fewer seeds or a smaller variable file, or allow the"
                   " run more memory\n", stderr);
        return status_out_of_memory;
    }
}

}  // namespace dla
