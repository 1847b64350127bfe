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
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "cluster_stats.h"
#include "console.h"
#include "cpu_count.h"
#include "growth_check.h"
#include "fallback_warning.h"
#include "help.h"
#include "messages.h"
#include "progress.h"
#include "release_warning.h"
#include "stop_signal.h"
#include "summary.h"
#include "join_hold.h"
#include "margins.h"
#include "options.h"
#include "overrides.h"
#include "parallel_walker.h"
#include "points.h"
#include "povout.h"
#include "seeds_file.h"
#include "run_outputs.h"
#include "run_preparation.h"
#include "run_session.h"
#include "varfile.h"
#include "view.h"
#include "stall_watch.h"
#include "std_streams.h"
#include "varfile_reader.h"
#include "word_reader.h"

namespace dla {

namespace {

// Whether two descriptors lead to one terminal.
bool sameTerminal(int a, int b) {
    struct stat sa {}, sb {};
    return ::isatty(a) == 1 && ::isatty(b) == 1 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
           sa.st_rdev == sb.st_rdev;
}

// Whether the command line aims the camera (as the page's "copy the view" lines do): the render
// command then keeps it rather than framing the cluster anew.
bool setsCamera(const std::vector<override_setting>& overrides) {
    for (const override_setting& o : overrides)
        if (setsKeyword(o, "camera") || setsKeyword(o, "focus")) return true;
    return false;
}

// This program's file, for the render command; empty when it cannot be told.
std::string thisProgram() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The driver is a short pipeline of named steps: the command line, the variable file, the checks,
// the output files, the construction, and the words at the end. Each step returns status_ok to go
// on, or the run's exit status after it has said why.

// What the command line and the variable file settle for the run.
struct run_plan {
    options opts;
    std::string text;         // the variable file's bytes
    file_identity varfile_id;
    run_session session;  // the settings, their report, the cluster and the rules
    std::FILE* console = nullptr;  // the count lines' stream; null for none
    std::string scene_name;
    std::string scene_opened;  // the name the scene is opened by: "./-" for a file named "-"
    bool output_on_stdout = false;  // an output is standard output, its one writer
    bool show_summary = false;
    bool show_progress = false;
};

// The files a run writes, made in the order the refusals are checked, so that a refused run
// leaves the later ones untouched.
struct run_files {
    explicit run_files(const run_plan& plan)
        : points(plan.opts.points_file), stats(plan.opts.stats, plan.opts.stats_file), view(plan.opts.view_file) {}
    points_writer points;
    stats_collector stats;
    view_writer view;
    std::optional<povout> scene;
    std::optional<run_outputs> outputs;
};

// What watches the construction and what it leaves for the end.
struct run_watch {
    explicit run_watch(run_plan& plan) {
        for (LListIter<particle> it(plan.session.cluster); !it.atEnd(); it.step()) extent.add(it.item());
        if (plan.show_progress) progress.emplace(stderr, plan.session.s.num_particles);
    }
    void clearProgress() {
        if (progress) progress->clear();
    }
    stall_watch stall{stderr};
    cluster_extent extent;
    std::optional<progress_line> progress;
    join_hold hold;
    stop_point stop;
    std::optional<release_warning> reach;  // with the statistics: releases beyond the kill distance
    int threads = 1;
    std::string where_stopped;  // what the stop line says of the files
};

// The command line. Unlike the other steps, it may end a run that went well: --help and
// --version are done here, so it gives the exit status only when the run ends, and nothing to go on.
std::optional<int> readCommandLine(int argc, char** argv, options& opts) {
    std::string option_error;
    if (!parseOptions(argc, argv, opts, option_error)) {
        messages(stderr, opts.varfile).say(option_error + "; " + usage_line + " (see dla --help)");
        return status_varfile_unreadable;
    }
    if (opts.help || opts.version) {
        std::fputs(opts.help ? helpText().c_str() : "dla " DLA_VERSION "\n", stdout);
        std::fflush(stdout);
        return status_ok;
    }
    return std::nullopt;
}

// The seed keywords of each --seeds file, read as if written at the variable file's end.
int readSeedsFiles(const messages& say, std::vector<override_setting>& overrides) {
    for (override_setting& o : overrides) {
        if (o.option != "--seeds") continue;
        seeds_refusal refusal;
        switch (readSeedsFile(o.value, o.text, refusal, varfile_size_limit)) {
            case seeds_read::ok:
                break;
            case seeds_read::unreadable:
                say.say("cannot read the seeds file " + quotedName(o.value) + ": " + refusal.why + "; check the name");
                return status_varfile_unreadable;
            case seeds_read::refused:
                messages(stderr, o.value).atLine(refusal.line, refusal.why);
                return status_varfile_refused;
        }
    }
    return status_ok;
}

// The variable file's bytes, and the arguments that are ignored said aloud.
int readInput(messages& say, run_plan& plan) {
    const std::string& varfile = plan.opts.varfile;
    for (const std::string& extra : plan.opts.ignored)
        say.warn(-1, "the argument " + quotedName(extra) + " is ignored: dla reads one variable file, " +
                         quotedName(varfile) + "; put options before --, or remove it",
                 "an argument ignored");
    const int status = readVariableFile(say, varfile, plan.text, plan.varfile_id,
                                        plan.opts.varfile_given ? "; check the name, or see dla --help"
                                                                : "; with no argument dla reads default.dla in the working"
                                                                  " folder, so name a variable file, as in: dla coral.dla");
    if (status != status_ok) return status;
    return readSeedsFiles(say, plan.opts.overrides);
}

// Whether the scene named name goes to standard output: "-" is standard output only from -o
// on the command line; in a variable file (or --set outfile=) it is a file named "-".
bool sceneOnStandardOutput(const std::string& name, const parse_report& report) {
    if (name == "-") return report.outfile_line == 0 && report.outfile_place.starts_with("-o ");
    return leadsToStandardOutput(name);
}

// One stream, one writer: an output on standard output (by "-" or by a name that leads there)
// takes the count lines off it; two outputs there are refused, naming both.
int checkOneWriter(messages& say, run_plan& plan, const settings& s, const parse_report& report, std::FILE*& console) {
    struct named {
        std::string what, name;
    };
    std::vector<named> on_stdout;
    // The scene's name before the defaults: none given is output.pov.
    const std::string scene = s.out_filename[0] == '\0' ? "output.pov" : s.out_filename;
    if (sceneOnStandardOutput(scene, report)) on_stdout.push_back({"scene file", scene});
    const named others[] = {{"points file", plan.opts.points_file},
                            {"statistics file", plan.opts.stats_file},
                            {"page file", plan.opts.view_file}};
    for (const named& o : others)
        if (!o.name.empty() && (o.name == "-" || leadsToStandardOutput(o.name))) on_stdout.push_back(o);
    if (on_stdout.size() >= 2) {
        say.say("the " + on_stdout[0].what + " " + quotedName(on_stdout[0].name) + " and the " + on_stdout[1].what +
                " " + quotedName(on_stdout[1].name) +
                " are both standard output, where their lines would run into each other; send one of them to a file");
        return status_scene_unopenable;
    }
    plan.output_on_stdout = !on_stdout.empty();
    if (plan.output_on_stdout) console = nullptr;
    plan.console = console;
    return status_ok;
}

// The parse, the overrides, the console line, the defaults and the refusals of a run that
// cannot work; then what the run shows on the terminal.
int checkRun(messages& say, run_plan& plan) {
    // A quiet run prints nothing on standard output, so that its stdout is empty on success; with
    // an output on standard output the console lines would run into it.
    plan.console = plan.opts.quiet ? nullptr : stdout;
    const int prepared = plan.session.prepare(say, plan.text, plan.opts.overrides, plan.console,
                                              [&](const settings& s, const parse_report& report, std::FILE*& console) {
                                                  return checkOneWriter(say, plan, s, report, console);
                                              });
    if (prepared != status_ok) return prepared;

    plan.scene_name = plan.session.s.out_filename;
    // A file named "-" goes by a name that cannot be taken for standard output.
    if (plan.scene_name == "-" && !sceneOnStandardOutput(plan.scene_name, plan.session.report)) plan.scene_name = "./-";
    plan.scene_opened = plan.scene_name;
    // Opening the scene file truncates it: it must not be the variable file itself.
    if (namesFile(plan.session.s.out_filename, plan.varfile_id)) {
        atPlace(say, plan.session.report.outfile_line, plan.session.report.outfile_place,
                "the scene file " + quotedName(plan.scene_name) +
                    " is the variable file itself, which writing it would destroy; name another outfile");
        return status_scene_unopenable;
    }
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    plan.show_summary = terminal || plan.opts.summary;
    // Count lines on the same terminal would run into a line redrawn in place, so the progress
    // line is for runs whose count lines go elsewhere (-q, or stdout redirected).
    plan.show_progress = terminal && (plan.opts.quiet || plan.output_on_stdout ||
                                      !sameTerminal(STDOUT_FILENO, STDERR_FILENO));
    return status_ok;
}

// Every output opened and locked, none of them changed yet.
int openOutputs(messages& say, run_plan& plan, run_files& files) {
    for (const std::string& why : {files.points.refusal(plan.opts.varfile, plan.scene_name),
                                   files.stats.refusal(plan.opts.varfile, plan.scene_name, plan.opts.points_file),
                                   files.view.refusal(plan.opts.varfile, plan.scene_name, plan.opts.points_file)}) {
        if (why.empty()) continue;
        say.say(why);
        return status_scene_unopenable;
    }
    plan.session.seed();
    povout& scene = files.scene.emplace(plan.scene_opened.c_str());
    const int line = plan.session.report.outfile_line;
    if (scene.busy()) {
        atPlace(say, line, plan.session.report.outfile_place,
                "the scene file " + quotedName(plan.scene_name) + " is being written by another run" +
                    (scene.busyHolder() > 0 ? " (process " + std::to_string(scene.busyHolder()) + ")" : "") +
                    "; wait for it to end, or name another outfile");
        return status_scene_unopenable;
    }
    if (!scene.isOpen()) {
        atPlace(say, line, plan.session.report.outfile_place,
                "cannot write the scene file " + quotedName(plan.scene_name) + ": " + scene.openError() +
                    "; check that its folder exists and may be written, or name another outfile");
        return status_scene_unopenable;
    }
    // Every output locked and reached before the construction starts; nothing in them changes
    // before its first join.
    run_outputs& outputs = files.outputs.emplace(scene, files.points, files.stats, files.view);
    if (const int status = outputs.claim(say); status != status_ok) return status;
    if (const int signal_number = pendingStop()) {
        say.say(stopLine(0, plan.session.s.num_particles, "no output file was changed"));
        return 128 + signal_number;
    }
    return status_ok;
}

// The threads the construction takes, with a word when -j asks for more than the CPUs.
int threadsOfRun(messages& say, const options& opts, walker_kind kind) {
    warnAboutThreads(say, opts.threads, "-j ", "-j");
    // The jump model walks one glider at a time on one thread; an explicit -j is answered.
    if (opts.jumps) {
        if (opts.threads > 1)
            say.warn(-1, "--model jumps runs on one thread, so -j " + std::to_string(opts.threads) +
                             " is not used; leave -j out with it",
                     "--model jumps on one thread");
        return 1;
    }
    return kind == walker_kind::indexed ? threadsFor(opts.threads) : 1;
}

// The stop line of a run stopped after joined gliders.
std::string stopLineOf(const run_plan& plan, const run_files& files, const run_watch& watch, int32_t joined) {
    return stopLine(joined, plan.session.s.num_particles,
                    files.outputs->begun() ? watch.where_stopped : "no output file was changed");
}

// What the page file tells of the run besides its particles.
view_setup viewSetup(run_plan& plan) {
    view_setup v;
    v.scene = plan.scene_name;
    v.varfile = plan.opts.varfile;
    v.planned = int64_t{plan.session.cluster.size} + plan.session.s.num_particles;
    v.camera = plan.session.s.camera, v.focus = plan.session.s.focus, v.light = plan.session.s.light;
    v.background = plan.session.s.bgstyle;
    // The earliest rule in the file that puts a sphere on each glider that joins: newest first
    // in the list, so the last one met.
    for (LListIter<drawrule> it(plan.session.rules); !it.atEnd(); it.step()) {
        const drawrule& r = it.item();
        if (r.type == 's' && r.order[0] == 0 && r.when >= plan.session.s.min_adja && r.when <= plan.session.s.max_adja)
            v.sphere_style = r.style;
    }
    v.model = plan.opts.jumps ? "jumps" : "exact";
    return v;
}

// The construction with every output and watcher told of it, to its last glider or a stop.
void grow(run_plan& plan, run_files& files, run_watch& watch, walker_kind kind) {
    LList<particle>& cluster = plan.session.cluster;
    count_lines counts(plan.console);
    // After the scene's lines of a join, which the session draws first: the outputs begun at it.
    observer_list observers;
    observers.add(*files.outputs);
    observers.add(watch.stall);
    observers.add(watch.extent);
    if (watch.progress) observers.add(*watch.progress);
    plan.session.setUpScene(*files.scene);
    if (files.points.isWanted()) {
        files.points.begin(cluster);
        observers.add(files.points);
    }
    if (files.view.isWanted()) {
        files.view.begin(viewSetup(plan), cluster);
        observers.add(files.view);
    }
    if (files.stats.isWanted()) {
        files.stats.ranOn(watch.threads);
        files.stats.ranWith(plan.opts.jumps ? "jumps" : "exact");
        files.stats.begin(cluster.size);
        observers.add(files.stats);
    }
    // The mark after every output, then the count line, which cannot be taken back: a run that
    // fails part way through a join has told only the gliders every output holds. The stop point
    // last, so that a stopped run's outputs all hold the gliders its last line tells.
    observers.add(files.outputs->marker());
    observers.add(counts);
    if (watch.reach) {
        watch.reach->begin();
        observers.add(*watch.reach);
    }
    if (watch.hold.isWanted()) observers.add(watch.hold);
    observers.add(watch.stop);
    plan.session.construct(*files.scene, observers, {.kind = kind, .jumps = plan.opts.jumps, .threads = watch.threads});
    files.outputs->beginAll();
    watch.clearProgress();
    files.outputs->finish(run_outcome::complete, cluster, plan.session.s.num_particles, stderr);
    deferStops(false);
}

// Where a failed run's outputs stand, for the end of its failure line: the gliders every output
// holds (the scene and points file taken back to the last join they all reached), written into
// buffer without allocating, as memory may have run out.
const char* heldAfterFailure(run_outputs& outputs, int32_t total, char* buffer, size_t size) {
    if (!outputs.begun()) {
        std::snprintf(buffer, size, "no output file was changed");
        return buffer;
    }
    bool whole = false;
    try {
        whole = outputs.takeBackToMark();
    } catch (const output_write_error&) {
    } catch (const std::bad_alloc&) {
    }
    std::snprintf(buffer, size, "the run failed after %ld of %ld gliders, which %s", static_cast<long>(outputs.markedJoins()),
                  static_cast<long>(total), whole ? "every output holds" : "the output files hold as far as they could be taken back");
    return buffer;
}

// A construction that ended early, from within its catch: the statistics of what was made, a
// line that says why, and the status.
int endedEarly(messages& say, run_plan& plan, run_files& files, run_watch& watch) {
    watch.clearProgress();
    run_outputs& outputs = *files.outputs;
    char held[160];
    const auto finishFailed = [&] {
        try {
            outputs.finishFailed(plan.session.cluster, plan.session.s.num_particles, stderr);
        } catch (const std::bad_alloc&) {
        }
    };
    const auto failed = [&](int status, const std::string& why) {
        const char* where = heldAfterFailure(outputs, plan.session.s.num_particles, held, sizeof held);
        say.say(why + (outputs.begun() ? std::string("; ") + where : std::string()));
        finishFailed();
        return status;
    };
    try {
        throw;
    } catch (const run_stopped& e) {
        try {
            outputs.finish(run_outcome::stopped, plan.session.cluster, plan.session.s.num_particles, stderr);
        } catch (const output_write_error& failure) {
            say.say(failure.what());
        }
        say.say(stopLineOf(plan, files, watch, watch.stop.count()));
        // Back to runDla, so that files made for a run that never began are taken away first.
        return 128 + e.signal_number;
    } catch (const console_write_error& e) {
        return failed(status_console_write_failed,
                      "writing a count line to standard output failed: " + std::string(e.what()) +
                          "; the scene file " + quotedName(plan.scene_name) +
                          " holds the lines written before, so free some space or send the output elsewhere and"
                          " run again");
    } catch (const output_write_error& e) {
        return failed(e.standard_output ? status_console_write_failed : status_scene_write_failed, e.what());
    } catch (const scene_write_error& e) {
        if (files.scene->file().isStandardOutput())
            return failed(status_console_write_failed, "writing the scene to standard output failed: " +
                                                           std::string(e.what()) +
                                                           "; free some space or send the output elsewhere, and run"
                                                           " again");
        return failed(status_scene_write_failed, "writing the scene file " + quotedName(plan.scene_name) +
                                                     " failed: " + e.what() +
                                                     "; the file holds only the lines written before, so make"
                                                     " room and run again");
    } catch (const std::bad_alloc&) {
        // Before the first glider, runDla's message; after it, the same with where the outputs stand,
        // built without allocating.
        if (!outputs.begun()) {
            finishFailed();
            throw;
        }
        const char* where = heldAfterFailure(outputs, plan.session.s.num_particles, held, sizeof held);
        finishFailed();
        std::fprintf(stderr, "dla: out of memory; %s; lower \"do\", use fewer seeds or a smaller variable file, or"
                     " allow the run more memory\n", where);
        return status_out_of_memory;
    } catch (const internal_error& e) {
        if (!outputs.begun()) {
            finishFailed();
            throw;
        }
        const char* where = heldAfterFailure(outputs, plan.session.s.num_particles, held, sizeof held);
        finishFailed();
        std::fprintf(stderr, "dla: internal error: %s; %s; please report this fault in dla with the variable file and"
                     " the command line\n", e.what(), where);
        return status_internal_error;
    }
}

// The warnings of a finished run, and the summary.
int finishRun(messages& say, run_plan& plan, run_files& files, run_watch& watch,
              std::chrono::steady_clock::time_point started) {
    // A signal after the last join: the files are whole, but the run was asked to stop.
    if (const int signal_number = pendingStop()) {
        say.say(stopLineOf(plan, files, watch, watch.stop.count()));
        return 128 + signal_number;  // runDla ends the process by the signal
    }
    const povout& scene = *files.scene;
    plan.session.warnAtEnd(say, scene, plan.scene_name);
    if (!plan.show_summary) return status_ok;
    run_summary r;
    r.joined = plan.session.s.num_particles;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    r.spheres = scene.spheres();
    r.cylinders = scene.cylinders();
    r.triangles = scene.triangles();
    r.scene_name = plan.scene_name;
    r.scene_bytes = scene.bytesWritten();
    r.extent = &watch.extent;
    if (files.stats.figures()) r.dimensions = dimensionsInBrief(*files.stats.figures());
    // The box of centres, widened by the largest radius a rule draws at.
    double radius = 0;
    for (LListIter<drawrule> it(plan.session.rules); !it.atEnd(); it.step())
        radius = std::max(radius, std::fabs(static_cast<double>(it.item().radius)));
    r.framing = framingProblem(plan.session.s.camera, plan.session.s.focus, plan.session.cluster, radius);
    r.camera_given = setsCamera(plan.opts.overrides);
    r.render_command = renderCommand(thisProgram(), plan.scene_name, !r.framing.empty() && !r.camera_given);
    r.warnings = say.warnings();
    r.jumps = plan.opts.jumps;
    for (const std::string& line : summaryLines(r)) say.say(line);
    return status_ok;
}

int runChecked(int argc, char** argv, walker_kind kind) {
    const auto started = std::chrono::steady_clock::now();
    run_plan plan;
    if (const std::optional<int> ended = readCommandLine(argc, argv, plan.opts)) return *ended;
    // Messages name standard input by what it is.
    messages say(stderr, plan.opts.varfile == "-" ? "standard input" : plan.opts.varfile);
    if (const int status = readInput(say, plan); status != status_ok) return status;
    if (const int status = checkRun(say, plan); status != status_ok) return status;

    // From the first file opened on, a signal is noted and the run stops where its files are
    // whole: files made for it are taken away again, those it began hold whole joins.
    guardAgainstSignals();
    deferStops(true);
    run_files files(plan);
    if (const int status = openOutputs(say, plan, files); status != status_ok) return status;

    const int threads = threadsOfRun(say, plan.opts, kind);
    run_watch watch(plan);
    watch.threads = threads;
    // The figures of a cluster bent by its releases need the word; a picture has its look.
    if (files.stats.isWanted()) watch.reach.emplace(say, plan.session.params, [&watch] { watch.clearProgress(); });
    watch.where_stopped = quotedName(plan.scene_name) + " holds only complete lines, and renders";
    reportStopOnSignal(plan.session.s.num_particles, watch.where_stopped, plan.show_progress ? progress_width : 0);
    try {
        grow(plan, files, watch, kind);
    } catch (...) {
        return endedEarly(say, plan, files, watch);
    }
    return finishRun(say, plan, files, watch, started);
}

}  // namespace

int runDla(int argc, char** argv, walker_kind kind) {
    openClosedStandardStreams();
    try {
        const int status = runChecked(argc, argv, kind);
        // A run stopped by a signal ends by it, as it would have without the handler.
        if (const int signal_number = pendingStop()) endBySignal(signal_number);
        return status;
    } catch (const std::bad_alloc&) {
        // Built from constants: there may be no memory for anything else.
        std::fputs("dla: out of memory; lower \"do\", use fewer seeds or a smaller variable file, or allow the"
                   " run more memory\n", stderr);
        return status_out_of_memory;
    } catch (const internal_error& e) {
        std::fprintf(stderr, "dla: internal error: %s; the scene file holds the complete lines written before; please"
                     " report this fault in dla with the variable file and the command line\n", e.what());
        return status_internal_error;
    }
}

}  // namespace dla
