// The run driver: the phases of one run, from the command line to the exit status.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "llist.h"
#include "particle.h"
#include "varfile.h"

namespace dla {

enum class walker_kind { indexed, plain };

// Exit statuses, one per kind of failure; dla --help and the README list every one (a test holds
// them to this list), and a signal that stops the run gives 128 + its number.
enum exit_status : int {
    status_ok = 0,
    status_varfile_unreadable = 2,   // the variable file cannot be opened or read, or a wrong command line
    status_varfile_refused = 3,      // the variable file holds something no run can use, or is too large
    status_cannot_grow = 4,          // no glider could ever join the seeds
    status_scene_unopenable = 5,     // the scene, points or stats file cannot be opened, or is busy
    status_scene_write_failed = 6,   // a write to the scene, points or stats file failed during the run
    status_console_write_failed = 7, // a write to standard output failed
    status_out_of_memory = 8,        // an allocation failed
    status_internal_error = 9,       // a broken invariant of the program's own: a fault to report
};

// Everything between reading the variable file and opening the scene file: the parse of text
// (the bytes of the file named varfile), its warnings and refusals on errors, the console line
// on console, the defaults, and the refusal of a run that cannot work. status_ok when the
// construction may start; every other status comes after a message. The parse's report goes to
// parsed, and the warnings in brief to warnings, when they are given. A null console takes no
// console line (a quiet run).
int prepareRun(const std::string& varfile, std::string_view text, settings& s, LList<drawrule>& rules,
               LList<particle>& seeds, std::FILE* console, std::FILE* errors, parse_report* parsed = nullptr,
               std::vector<std::string>* warnings = nullptr);

// Runs the program on its command line and returns the exit status.
int runDla(int argc, char** argv, walker_kind kind);

}  // namespace dla
