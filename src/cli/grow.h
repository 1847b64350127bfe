// One run held in the process, for the Python module: the command line's steps from the variable
// file to the end of the construction, with the cluster's rows, the scene's text and the figures
// handed back instead of written to files. The scene's bytes are the command line's for the same
// input.
//
// The steps are the command line's own run session (run_session.h), which holds the cluster, the
// rules and the generator's state, so grows started from several threads run side by side, each
// giving what it gives alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "points.h"
#include "run_observer.h"

namespace dla {

struct grow_request {
    std::string varfile;   // the variable file's name, read when text_given is false; named in messages
    bool text_given = false;
    std::string text;      // the variable file's bytes, when text_given
    std::vector<std::string> overrides;  // as --set takes them: "do=300", "seed 5 0 0"
    int threads = 0;       // 0: the default count, as the command line's
    bool jumps = false;    // the jump model, as --model jumps: on one thread
    // Set from another thread: the run ends at its next join or walk report with grow_stopped.
    const std::atomic<bool>* stop = nullptr;
};

struct grow_result {
    int status = 0;            // an exit_status; only status_ok comes with a cluster
    std::string messages;      // what the command line would write on standard error, lines "dla: ..."
    std::vector<std::string> warnings;  // the warnings in brief
    std::vector<point_row> rows;        // the points file's rows, seeds first
    std::string scene;         // the scene file's bytes
    std::string scene_name;    // the outfile the variable file names
    std::string stats_json;    // the --stats JSON object
    int threads = 0;           // the threads the construction ran on
};

// The request's stop flag was set; nothing of the run is kept.
struct grow_stopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs the request to its end. A variable file that cannot run gives its status and messages;
// grow_stopped and std::bad_alloc are thrown.
grow_result growInProcess(const grow_request& request);

}  // namespace dla
