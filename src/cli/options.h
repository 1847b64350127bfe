// The command line: options anywhere before "--", and one variable file; a second file name is
// ignored (with a warning). Parsed by hand: a library parser would word its errors itself and print
// a help text without the exit statuses and keywords; this grammar takes a few dozen lines.
#pragma once

#include <string>
#include <vector>

#include "overrides.h"

namespace dla {

struct options {
    std::string varfile = "default.dla";
    bool varfile_given = false;
    bool help = false;
    bool version = false;
    bool quiet = false;        // -q, --quiet: no console lines on standard output
    bool summary = false;      // --summary: the closing summary even when stderr is no terminal
    std::string points_file;   // --points FILE: the cluster for other tools, in the form its name ends in
    std::string view_file;     // --view FILE.html: the cluster in the browser, one self-contained page
    bool stats = false;        // --stats: the cluster's figures on standard error at the end
    std::string stats_file;    // --stats=FILE.json: the same figures as JSON in a file
    int threads = 0;           // -j N, --threads N: 0 for one for each CPU the run may use, up to 16
    bool jumps = false;        // --model jumps: first-passage jumps far from the cluster (--model exact: not)
    std::vector<override_setting> overrides;  // -n, --randomize, -o, --set, --seeds, in the command line's order
    std::vector<std::string> ignored;         // arguments after the variable file's name
};

// The command line in one line, for the messages that refuse one.
inline constexpr const char* usage_line = "usage: dla [OPTIONS] [--] [FILE]";

// One option of the help text: how it is written and what it does.
struct option_help {
    const char* written;
    const char* does;
};
inline constexpr option_help option_table[] = {
    {"-n N", "grow N particles (do N)"},
    {"--randomize N", "the random sequence N (randomize N)"},
    {"-o FILE", "the scene file's name (outfile FILE)"},
    {"--set KEYWORD=VALUES", "any keyword, as --set do=20000 or --set 'seed 5 0 0'"},
    {"-q, --quiet", "no console lines on standard output; messages and the summary stay"},
    {"--summary", "the closing summary even when standard error is not a terminal"},
    {"--points FILE", "particles as .csv or .ply, with joins as .obj or .vtk; - for stdout (CSV)"},
    {"--seeds FILE", "a seed at each point of FILE (.csv with x,y,z, .ply, .obj, or \"x y z\" lines)"},
    {"--view FILE.html", "the cluster as a page for the browser: turn it, grow it, take its camera"},
    {"--stats[=FILE.json]", "the cluster's figures on standard error, or as JSON in a file"},
    {"-j N, --threads N", "threads to use (default: one for each CPU the run may use, at most 16)"},
    {"--model exact|jumps", "the walk: every step (default), or jumps far from the cluster, on one thread"},
    {"-h, --help", "the options, exit statuses and keywords in short"},
    {"--version", "the version"},
    {"--", "ends the options: the next argument is the file, even if it starts with -"},
};

// The most threads a run may ask for.
inline constexpr int max_threads = 1024;

// Reads argv into o. False with the reason in error (no "dla: " before it) for an unknown option,
// an option without its value, --stats followed by a JSON file's name (meant as --stats=FILE), or a
// second --points or --view. --seeds is kept among the overrides, its keywords still to be read.
bool parseOptions(int argc, const char* const* argv, options& o, std::string& error);

}  // namespace dla
