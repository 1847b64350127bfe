#include "run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cluster.h"
#include "indexed_walker.h"
#include "options.h"
#include "parallel_walker.h"
#include "povout.h"
#include "random.h"
#include "varfile.h"
#include "walker.h"

namespace dla {

namespace {

// Messages: one line each, "dla: " first, then the file and line where there is one.
class messages {
public:
    messages(std::FILE* to, const std::string& file) : to_(to), file_(file) {}

    void say(const std::string& text) const {
        const std::string line = "dla: " + text + "\n";
        std::fputs(line.c_str(), to_);
        std::fflush(to_);
    }
    // About the variable file as a whole.
    void inFile(const std::string& text) const { say(file_ + ": " + text); }
    // About one line of it; a line of 0 is unknown.
    void atLine(int line, const std::string& text) const {
        if (line <= 0) return inFile(text);
        say(file_ + ":" + std::to_string(line) + ": " + text);
    }

private:
    std::FILE* to_;
    const std::string& file_;
};

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string count(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A float as the user would write it.
std::string shortNumber(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

void printUsage() {
    std::fputs(
        "usage: dla [FILE]\n"
        "Grows a cluster of particles by diffusion-limited aggregation as the variable file FILE\n"
        "says (default: default.dla in the working folder) and writes what its draw rules draw\n"
        "as a POV-Ray scene (default: output.pov).\n"
        "The README's section \"The variable file\" lists every keyword, its values and default.\n"
        "  dla -h, dla --help   this text\n"
        "  dla --version        the version\n"
        "A variable file named like an option is given with its folder, as in: dla ./--help\n",
        stdout);
    std::fflush(stdout);
}

struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;
};

// Reads the whole file; false with the reason, in words, when it cannot be read.
bool readFile(const std::string& name, std::string& out, std::string& reason, file_identity& id) {
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            reason = "it is a folder, not a file";
            return false;
        }
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}


constexpr const char* keywords[] = {"rule",      "outfile",  "randomize", "do",         "releaseoffset",
                                    "killoffset", "minadja", "maxadja",   "threshold",  "velocity",
                                    "turn",      "facing",   "camera",    "focus",      "light",
                                    "background", "lightstyle", "seed"};

// A keyword written in other letter case, such as "Seed".
bool isKeywordInOtherCase(const std::string& word) {
    std::string lower = word;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == word) return false;
    return std::find_if(std::begin(keywords), std::end(keywords),
                        [&](const char* k) { return lower == k; }) != std::end(keywords);
}

// A parse that stops before the end is allowed (files carry notes after their last keyword),
// but the user hears where it stopped.
void warnAboutStop(const messages& say, const parse_report& r) {
    using k = parse_report::stop_kind;
    switch (r.stop) {
        case k::end_of_input:
            return;
        case k::unknown_word:
            say.atLine(r.stop_line, "warning: reading stopped at " + quoted(r.stop_word) +
                                        ", which is not a keyword" +
                                        (isKeywordInOtherCase(r.stop_word)
                                             ? " (keywords are written in lower case)"
                                             : "") +
                                        "; the rest of the file is ignored");
            return;
        case k::failed_read:
            say.atLine(r.stop_line, "warning: reading stopped at " + quoted(r.stop_word) +
                                        ", which is not a value of the kind its keyword needs;"
                                        " the rest of the file is ignored");
            return;
        case k::missing_value:
            say.atLine(r.stop_line, "warning: the file ends before all the values of " + quoted(r.stop_word) +
                                        " are given; add the missing values");
            return;
    }
}

// 0 is the glider; a negative number names the first particle, like 1.
int32_t pointNamed(int32_t n) { return n < 0 ? 1 : n; }

// Refusals of rules that can fire; false after a message.
bool checkRules(const messages& say, const settings& s, LList<drawrule>& rules, const parse_report& r) {
    // The list holds this parse's rules newest first; the report lists their lines in the
    // file's order.
    std::vector<drawrule> in_file_order;
    for (LListIter<drawrule> it(rules); !it.atEnd() && in_file_order.size() < r.rule_lines.size(); it.step())
        in_file_order.push_back(it.item());
    std::reverse(in_file_order.begin(), in_file_order.end());
    for (size_t i = 0; i < in_file_order.size(); ++i) {
        const drawrule& rule = in_file_order[i];
        const int line = r.rule_lines[i];
        if (rule.when < s.min_adja || rule.when > s.max_adja) continue;  // never fires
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
bool checkTurn(const messages& say, const parse_report& report, const settings& s) {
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

// A run in which no glider can ever join would walk forever: refuse it. Until a glider joins,
// a glider is queried within max(K, R sqrt 2) of the origin and touches nothing farther than
// 1 + threshold beyond that.
bool checkGrowth(const messages& say, const settings& s, LList<particle>& seeds) {
    const double R = releaseDistance(0, s);
    const double K = killDistance(0, s);
    const double reach = std::max(K, R * std::sqrt(2.0)) + 1.0 + s.threshold;
    const double margin = 1e-4 * (1.0 + reach);  // rounding of release points and steps
    long total = 0;
    long reachable = 0;
    for (LListIter<particle> it(seeds); !it.atEnd(); it.step()) {
        ++total;
        const particle p = it.item();
        const double x = p.x, y = p.y, z = p.z;
        if (std::sqrt(x * x + y * y + z * z) <= reach + margin) ++reachable;
    }
    if (reachable >= s.min_adja) return true;
    const std::string minadja = quoted("minadja") + " is " + std::to_string(s.min_adja);
    if (total == 0) {
        say.inFile("there is no seed particle, so no glider can ever join; add one, as in \"seed 0 0 0\"");
    } else if (total < s.min_adja) {
        say.inFile(std::string(total == 1 ? "there is " : "there are ") +
                   count(total, "seed particle", "seed particles") + " but " + minadja +
                   ", so no glider can ever join; add seeds or lower minadja");
    } else if (reachable == 0) {
        say.inFile("every seed particle lies farther than " + shortNumber(reach) +
                   " from the origin, beyond the gliders' reach, so no glider can ever join;"
                   " move a seed nearer the origin or raise releaseoffset");
    } else {
        say.inFile("only " + count(reachable, "seed particle lies", "seed particles lie") + " within " +
                   shortNumber(reach) + " of the origin, the gliders' reach, but " + minadja +
                   ", so no glider can ever join; move seeds nearer the origin or lower minadja");
    }
    return false;
}

// A terminating signal that has no handler can cut a write to the scene file short; with this
// handler the write in progress completes, and then the signal ends the run as it would have.
extern "C" void endOnSignal(int signal_number) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal_number, &plain, nullptr);
    raise(signal_number);
}

void guardSceneFile() {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;  // nohup
        struct sigaction guard {};
        guard.sa_handler = endOnSignal;
        sigemptyset(&guard.sa_mask);
        guard.sa_flags = SA_RESTART;
        sigaction(signal_number, &guard, nullptr);
    }
    // A file size limit then fails the write like a full disk, instead of killing the run.
    signal(SIGXFSZ, SIG_IGN);
}

bool sameFile(const char* name, const file_identity& id) {
    struct stat st {};
    return ::stat(name, &st) == 0 && st.st_dev == id.device && st.st_ino == id.inode;
}

}  // namespace

int prepareRun(const std::string& varfile, std::string_view text, settings& s, LList<drawrule>& rules,
               LList<particle>& seeds, std::FILE* console, std::FILE* errors, parse_report* parsed) {
    const messages say(errors, varfile);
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
    warnAboutStop(say, report);

    std::fputs("Parse complete.  Beginning construction.\n", console);
    std::fflush(console);
    applyDefaults(s);

    if (!checkTurn(say, report, s) || !checkRules(say, s, rules, report)) return status_varfile_refused;
    if (!checkGrowth(say, s, seeds)) return status_cannot_grow;
    return status_ok;
}

int runDla(int argc, char** argv, walker_kind kind) {
    options opts;
    std::string option_error;
    if (!parseOptions(argc, argv, opts, option_error)) {
        messages(stderr, opts.varfile).say(option_error + "; see dla --help");
        return status_varfile_unreadable;
    }
    const std::string varfile = opts.varfile;
    if (opts.help) {
        printUsage();
        return status_ok;
    }
    if (opts.version) {
        std::fputs("dla " DLA_VERSION "\n", stdout);
        std::fflush(stdout);
        return status_ok;
    }

    const messages say(stderr, varfile);
    std::string text, reason;
    file_identity varfile_id;
    if (!readFile(varfile, text, reason, varfile_id)) {
        say.say("cannot read the variable file " + quoted(varfile) + ": " + reason +
                (opts.varfile_given ? "; check the name, or see dla --help"
                           : "; with no argument dla reads default.dla in the working folder,"
                             " so name a variable file, as in: dla coral.dla"));
        return status_varfile_unreadable;
    }

    settings s;
    parse_report report;
    const int prepared = prepareRun(varfile, text, s, drawrules, structure, stdout, stderr, &report);
    if (prepared != status_ok) return prepared;

    const std::string scene_name = s.out_filename;
    // Opening the scene file truncates it: it must not be the variable file itself.
    if (sameFile(s.out_filename, varfile_id)) {
        say.atLine(report.outfile_line, "the scene file " + quoted(scene_name) +
                                               " is the variable file itself, which writing it would destroy;"
                                               " name another outfile");
        return status_scene_unopenable;
    }

    seedRandom(s.randomseed);
    guardSceneFile();
    povout scene(s.out_filename);
    if (!scene.isOpen()) {
        say.atLine(report.outfile_line, "cannot write the scene file " + quoted(scene_name) + ": " +
                                               scene.openError() +
                                               "; check that its folder exists and may be written,"
                                               " or name another outfile");
        return status_scene_unopenable;
    }
    try {
        scene.setup(s.camera, s.focus, s.light, s.lightstyle, s.bgstyle);
        std::FILE* console = opts.quiet ? nullptr : stdout;
        if (kind == walker_kind::indexed)
            constructOnThreads(opts.threads, s, structure, drawrules, scene, console);
        else
            construct(s, structure, drawrules, scene, console);
    } catch (const scene_write_error& e) {
        say.say("writing the scene file " + quoted(scene_name) + " failed: " + e.what() +
                "; the file holds only the lines written before, so make room and run again");
        return status_scene_write_failed;
    }
    if (scene.skippedCylinders() > 0) {
        say.say("warning: " + count(scene.skippedCylinders(), "cylinder was", "cylinders were") +
                " left out of " + quoted(scene_name) + " because " +
                (scene.skippedCylinders() == 1 ? "its" : "their") +
                " two ends coincide, which POV-Ray refuses (this happens with a threshold of"
                " 1 or more, or with seeds at the same place)");
    }
    return status_ok;
}

}  // namespace dla
