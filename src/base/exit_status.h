// The exit statuses of a run.
#pragma once

namespace dla {

// Exit statuses, one per kind of failure; dla --help and the README list every one (a test holds
// them to this list), and a signal that stops the run gives 128 + its number.
enum exit_status : int {
    status_ok = 0,
    status_varfile_unreadable = 2,   // the variable file cannot be opened or read, or a wrong command line
    status_varfile_refused = 3,      // the variable file holds something no run can use, or is too large
    status_cannot_grow = 4,          // no glider could ever join the seeds
    status_scene_unopenable = 5,     // an output file (scene, points, stats, page) cannot be opened, or another run writes it
    status_scene_write_failed = 6,   // a write to the scene, points, stats or page file failed during the run
    status_console_write_failed = 7, // a write to standard output failed
    status_out_of_memory = 8,        // an allocation failed
    status_internal_error = 9,       // a broken invariant of the program's own: a fault to report
};

}  // namespace dla
