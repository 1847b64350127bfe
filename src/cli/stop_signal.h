// A run ended by a terminating signal (Ctrl-C, kill, a closed terminal). While the construction
// runs, the first signal is only noted, and the run stops at its next stop point: after a join
// has reached every output, or while a glider walks. So the scene, the points, the statistics
// and the line that says how far the run got all hold the same gliders; then the signal ends
// the run as it would have, with the status 128 + its number. Outside the construction, or at a
// second signal, the run ends at once, after the same line.
#pragma once

#include <cstdint>
#include <string>

#include "run_observer.h"

namespace dla {

// Installs the handler for SIGINT, SIGTERM and SIGHUP (leaving alone those the run was started
// to ignore, as under nohup), and ignores SIGXFSZ so that a file size limit fails a write like a
// full disk instead of ending the run.
void guardAgainstSignals();

// The line of a stopped run, without "dla: " and the newline.
std::string stopLine(int32_t joined, int32_t total, const std::string& where);

// From now on a signal that ends the run at once first writes to standard error "dla: " and the
// stop line with the last count noted, after clearing clear_width columns of the line it is on
// (the progress line) when that is not 0.
void reportStopOnSignal(int32_t total, const std::string& where, std::size_t clear_width);

// While on, the first terminating signal is noted for a stop point instead of ending the run.
void deferStops(bool on);
// The signal noted while stops were deferred, or 0.
int pendingStop();
// Ends the process as the signal does by default.
[[noreturn]] void endBySignal(int signal_number);

// Thrown at a stop point once a signal has been noted.
struct run_stopped {
    int signal_number;
};

// The stop points of a construction, as its last observer: keeps the count that the stop line
// tells, and throws run_stopped at a join (once every output before it has the glider) or while
// walking, when a signal has been noted.
class stop_point : public run_observer {
public:
    void joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) override;
    void walking(const walk_counters& totals) override;
    int32_t count() const { return count_; }

private:
    int32_t count_ = 0;
};

}  // namespace dla
