// The command line: options first, then the variable file; arguments after the file are ignored.
// Parsed by hand: a library parser would reorder or reject what follows the file, word its
// errors itself, and print a help text without the exit statuses and keywords; this grammar
// takes a few dozen lines.
#pragma once

#include <string>

namespace dla {

struct options {
    std::string varfile = "default.dla";
    bool varfile_given = false;
    bool help = false;
    bool version = false;
    bool quiet = false;        // -q, --quiet: no console lines on standard output
    bool summary = false;      // --summary: the closing summary even when stderr is no terminal
    std::string points_file;   // --points FILE: the cluster for other tools, CSV or PLY by the name
    std::string view_file;     // --view FILE.html: the cluster in the browser, one self-contained page
    bool stats = false;        // --stats: the cluster's figures on standard error at the end
    std::string stats_file;    // --stats=FILE.json: the same figures as JSON in a file
    int threads = 0;           // -j N, --threads N: 0 for as many as the machine has cores, up to 16
};

// The command line in one line, for the messages that refuse one.
inline constexpr const char* usage_line = "usage: dla [OPTIONS] [--] [FILE]";

// One option of the help text: how it is written and what it does.
struct option_help {
    const char* written;
    const char* does;
};
inline constexpr option_help option_table[] = {
    {"-q, --quiet", "no console lines on standard output; messages and the summary stay"},
    {"--summary", "the closing summary even when standard error is not a terminal"},
    {"--points FILE", "the cluster's particles for other tools, CSV or PLY by the name"},
    {"--view FILE.html", "the cluster as a page for the browser: turn it, grow it, take its camera"},
    {"--stats[=FILE.json]", "the cluster's figures on standard error, or as JSON in a file"},
    {"-j N, --threads N", "threads to use (default: one for each core, at most 16)"},
    {"-h, --help", "this text"},
    {"--version", "the version"},
    {"--", "ends the options: the next argument is the file, even if it starts with -"},
};

// The most threads a run may ask for.
inline constexpr int max_threads = 1024;

// Reads argv into o. False with the reason in error (no "dla: " before it) for an unknown option
// or an option without its value.
bool parseOptions(int argc, const char* const* argv, options& o, std::string& error);

}  // namespace dla
