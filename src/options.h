// The command line: options first, then the variable file; arguments after the file are ignored.
#pragma once

#include <string>

namespace dla {

struct options {
    std::string varfile = "default.dla";
    bool varfile_given = false;
    bool help = false;
    bool version = false;
    bool quiet = false;        // -q, --quiet: no count lines on standard output
    std::string points_file;   // --points FILE: the cluster for other tools, CSV or PLY by the name
    bool stats = false;        // --stats: the cluster's figures on standard error at the end
    std::string stats_file;    // --stats=FILE.json: the same figures as JSON in a file
    int threads = 0;           // -j N, --threads N: 0 for as many as the machine has cores
};

// The most threads a run may ask for.
inline constexpr int max_threads = 1024;

// Reads argv into o. False with the reason in error (no "dla: " before it) for an unknown option
// or an option without its value.
bool parseOptions(int argc, const char* const* argv, options& o, std::string& error);

}  // namespace dla
