// The progress line: on a terminal, one line of standard error redrawn in place as the run goes,
// with the gliders joined of the total, the rate, the time so far and an estimate of the time
// left. The driver shows it only where it belongs (see run.cpp); nothing of it reaches stdout or
// the scene, and its timing changes nothing but what it shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "run_observer.h"
#include "time_left.h"

namespace dla {

// The widest progress line; every line is padded with spaces to the width of the one before,
// so that a redraw needs nothing of the terminal but a carriage return.
inline constexpr std::size_t progress_width = 79;

// A duration as the clock shows it: "0:07", "12:34", "1:02:03".
std::string clockTime(double seconds);

// The text of one progress line (no carriage return): seconds_left below 0 while unknown.
std::string progressText(int32_t joined, int32_t total, double per_second, double elapsed, double seconds_left);

class progress_line : public run_observer {
public:
    // Draws on to, which must be a terminal; the clock starts now.
    progress_line(std::FILE* to, int32_t total);

    void joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) override;
    void walking(const walk_counters& totals) override;

    // Takes the line off the terminal, leaving the cursor at the start of the empty line.
    void clear();

private:
    using clock = std::chrono::steady_clock;
    double elapsed(clock::time_point now) const { return std::chrono::duration<double>(now - start_).count(); }
    void maybeDraw();

    std::FILE* to_;
    int32_t total_;
    int32_t joined_ = 0;
    clock::time_point start_;
    clock::time_point last_draw_;
    double last_join_seconds_ = 0;
    std::size_t drawn_width_ = 0;
    time_left_estimate estimate_;
};

}  // namespace dla
