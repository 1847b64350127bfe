#include "run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cluster.h"
#include "indexed_walker.h"
#include "povout.h"
#include "random.h"
#include "varfile.h"
#include "walker.h"

namespace dla {

namespace {

// Exit statuses, one per kind of failure; the README lists them.
enum status : int {
    status_ok = 0,
    status_varfile_unreadable = 2,
    status_varfile_refused = 3,
    status_cannot_grow = 4,
    status_scene_unopenable = 5,
    status_scene_write_failed = 6,
};

void message(const std::string& text) {
    std::string line = "dla: " + text + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

std::string at(const std::string& file, int line) { return file + ":" + std::to_string(line) + ": "; }

void printUsage() {
    std::fputs(
        "usage: dla [FILE]\n"
        "Grows a cluster by diffusion-limited aggregation as the variable file FILE\n"
        "(default: default.dla) says, and writes it as a POV-Ray scene (default: output.pov).\n"
        "The README's \"Variable file\" section lists every keyword. A file named like an\n"
        "option can be given as ./--help.\n",
        stdout);
}

// Reads the whole file; false with errno's reason when it cannot be read.
bool readFile(const std::string& name, std::string& out, std::string& reason) {
    int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        reason = "it is a folder, not a file";
        return false;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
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

const char* keywordWord(const std::string& k) { return k.empty() ? "a keyword" : k.c_str(); }

// A parse that stops before the end is allowed (files carry notes after their last keyword),
// but the user hears where it stopped.
void warnAboutStop(const std::string& file, const parse_report& r) {
    using k = parse_report::stop_kind;
    switch (r.stop) {
        case k::end_of_input:
            return;
        case k::unknown_word:
            message(at(file, r.stop_line) + "warning: reading stopped at \"" + r.stop_word +
                    "\", which is not a keyword; the rest of the file is ignored");
            return;
        case k::failed_read:
            message(at(file, r.stop_line) + "warning: reading stopped at \"" + r.stop_word +
                    "\", which is not a value of the kind its keyword needs; the rest of the file is ignored");
            return;
        case k::missing_value:
            message(at(file, r.stop_line) + "warning: the file ends before all the values of \"" +
                    r.stop_word + "\"; the missing ones keep their defaults");
            return;
    }
}

// Point numbers a rule of this type reads.
int pointsOf(char type) { return type == 's' ? 1 : type == 'c' ? 2 : type == 't' ? 3 : 0; }

// 0 is the glider; a negative number names the first particle, like 1.
int32_t pointNamed(int32_t n) { return n < 0 ? 1 : n; }

// Refusals of rules that can fire; false after a message.
bool checkRules(const std::string& file, const settings& s, const parse_report& r) {
    // The list holds the rules last first; the report lists lines in the file's order.
    std::vector<drawrule> in_file_order;
    for (LListIter<drawrule> it(drawrules); !it.atEnd(); it.step()) in_file_order.push_back(it.item());
    const size_t count = in_file_order.size();
    for (size_t i = 0; i < count; ++i) {
        const drawrule& rule = in_file_order[count - 1 - i];
        const int line = i < r.rule_lines.size() ? r.rule_lines[i] : 0;
        if (rule.when < s.min_adja || rule.when > s.max_adja) continue;  // never fires
        for (int p = 0; p < pointsOf(rule.type); ++p) {
            if (rule.order[p] > rule.when) {
                message(at(file, line) + "this rule fires for gliders touching " +
                        std::to_string(rule.when) + " particle(s) but names point " +
                        std::to_string(rule.order[p]) + "; point numbers run from 0 (the glider) to " +
                        std::to_string(rule.when));
                return false;
            }
        }
        if (rule.type == 'c' && pointNamed(rule.order[0]) == pointNamed(rule.order[1])) {
            message(at(file, line) + "this cylinder rule names the same point (" +
                    std::to_string(rule.order[0]) + " and " + std::to_string(rule.order[1]) +
                    ") for both ends, a cylinder POV-Ray refuses; name two different points");
            return false;
        }
    }
    return true;
}

bool checkTurn(const std::string& file, const settings& s) {
    const double width = stepWidth(s.grad, s.max_turn);
    if (width >= 1.0 && width < 2147483648.0) return true;
    char value[64];
    std::snprintf(value, sizeof value, "%.9g", static_cast<double>(s.max_turn));
    message(file + ": \"turn\" " + value +
            " is out of range: it must be at least 0.0001 and below 214748.3648 (radians). "
            "Note that 0.0001 itself is stored as a float just below 0.0001, so write 0.00011 or more");
    return false;
}

// A run in which no glider can ever join would walk forever: refuse it.
bool checkGrowth(const std::string& file, const settings& s) {
    const double R = releaseDistance(0, s);
    const double K = killDistance(0, s);
    const double reach = std::max(K, R * std::sqrt(2.0)) + 1.0 + s.threshold;
    const double margin = 1e-4 * (1.0 + reach);  // rounding of release points and steps
    int seeds = 0;
    int reachable = 0;
    for (LListIter<particle> it(structure); !it.atEnd(); it.step()) {
        ++seeds;
        const particle p = it.item();
        const double d = std::sqrt(static_cast<double>(p.x) * p.x + static_cast<double>(p.y) * p.y +
                                   static_cast<double>(p.z) * p.z);
        if (d <= reach + margin) ++reachable;
    }
    if (reachable >= s.min_adja) return true;
    if (seeds == 0) {
        message(file + ": there is no seed particle, so no glider can ever join; add one, e.g. \"seed 0 0 0\"");
    } else if (seeds < s.min_adja) {
        message(file + ": there are " + std::to_string(seeds) + " seed particle(s) but \"minadja\" is " +
                std::to_string(s.min_adja) + ", so no glider can ever join; add seeds or lower minadja");
    } else {
        char where[64];
        std::snprintf(where, sizeof where, "%.6g", reach);
        message(file + ": " + (reachable == 0 ? std::string("every seed particle lies")
                                              : std::string("too few seed particles lie")) +
                " beyond the gliders' reach (" + where +
                " from the origin), so no glider can ever join; move seeds nearer the origin or raise releaseoffset");
    }
    return false;
}

}  // namespace

int runDla(int argc, char** argv, walker_kind kind) {
    settings s;
    const std::string varfile = argc >= 2 ? argv[1] : "default.dla";
    if (varfile == "-h" || varfile == "--help") {
        printUsage();
        return status_ok;
    }
    if (varfile == "--version") {
        std::fputs("dla " DLA_VERSION "\n", stdout);
        return status_ok;
    }

    std::string raw, reason;
    if (!readFile(varfile, raw, reason)) {
        message("cannot read the variable file \"" + varfile + "\": " + reason);
        return status_varfile_unreadable;
    }
    const parse_report report = parseVariables(raw, s, drawrules, structure);
    switch (report.error) {
        case parse_report::error_kind::none:
            break;
        case parse_report::error_kind::word_too_long:
            message(at(varfile, report.error_line) + "a word longer than 254 bytes; shorten it" +
                    (report.error_keyword.empty() ? std::string()
                                                  : " (the value of \"" + report.error_keyword + "\")"));
            return status_varfile_refused;
        case parse_report::error_kind::infinite_value:
            message(at(varfile, report.error_line) + "the value of \"" + keywordWord(report.error_keyword) +
                    "\" is beyond the range of a float (about 3.4e38); give a finite value");
            return status_varfile_refused;
    }
    warnAboutStop(varfile, report);

    std::fputs("Parse complete.  Beginning construction.\n", stdout);
    std::fflush(stdout);
    applyDefaults(s);

    if (!checkTurn(varfile, s) || !checkRules(varfile, s, report)) return status_varfile_refused;
    if (!checkGrowth(varfile, s)) return status_cannot_grow;

    seedRandom(s.randomseed);
    povout scene(s.out_filename);
    if (!scene.isOpen()) {
        message(std::string("cannot write the scene file \"") + s.out_filename + "\": " + scene.openError());
        return status_scene_unopenable;
    }
    try {
        scene.setup(s.camera, s.focus, s.light, s.lightstyle, s.bgstyle);
        if (kind == walker_kind::indexed)
            constructIndexed(s, structure, drawrules, scene, stdout);
        else
            construct(s, structure, drawrules, scene, stdout);
    } catch (const scene_write_error& e) {
        message(std::string("writing the scene file \"") + s.out_filename + "\" failed: " + e.what());
        return status_scene_write_failed;
    }
    if (scene.skippedCylinders() > 0) {
        message(std::to_string(scene.skippedCylinders()) +
                " cylinder(s) whose two ends coincide were left out of \"" + s.out_filename +
                "\" (POV-Ray refuses such cylinders); a threshold below 1 avoids them");
    }
    return status_ok;
}

}  // namespace dla
