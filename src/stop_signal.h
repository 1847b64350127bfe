// A run ended by a terminating signal (Ctrl-C, kill, a closed terminal). Without a handler a
// signal can cut a write to the scene file short; with this one the write in progress
// completes, one line may say how far the run got, and then the signal ends the run as it would
// have, with the status 128 + its number.
#pragma once

#include <cstdint>
#include <string>

#include "run_observer.h"

namespace dla {

// Installs the handler for SIGINT, SIGTERM and SIGHUP (leaving alone those the run was started
// to ignore, as under nohup), and ignores SIGXFSZ so that a file size limit fails a write like a
// full disk instead of ending the run.
void guardAgainstSignals();

// From now on a terminating signal first writes to standard error
// "dla: stopped after N of TOTAL gliders; " and where, N being the last count noted, after
// clearing clear_width columns of the line it is on (the progress line) when that is not 0.
void reportStopOnSignal(int32_t total, const std::string& where, std::size_t clear_width);

// Keeps the count that the line of a stopped run tells; the handler reads it.
class stop_count : public run_observer {
public:
    void joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) override;
};

}  // namespace dla
