// The run driver: the phases of one run, from the command line to the exit status.
#pragma once

#include "exit_status.h"

namespace dla {

enum class walker_kind { indexed, plain };

// Runs the program on its command line and returns the exit status.
int runDla(int argc, char** argv, walker_kind kind);

}  // namespace dla
