// The run driver: the phases of one run, from the command line to the exit status.
#pragma once

#include "exit_status.h"
#include "run_session.h"

namespace dla {

// Runs the program on its command line and returns the exit status.
int runDla(int argc, char** argv, walker_kind kind);

}  // namespace dla
