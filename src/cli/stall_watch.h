// The warning of a run that has stopped growing: no glider has joined for far longer than the
// cluster's size makes normal. It only warns; the user decides whether to stop the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>

#include "run_observer.h"

namespace dla {

// The shortest stretch without a join that is ever warned about, in seconds.
inline constexpr double stall_seconds = 5.0;
// The test hook that shortens it: a positive number of seconds in the environment, so that the
// tests of whole runs that stall see their warning within a fraction of a second.
inline constexpr const char* stall_seconds_variable = "DLA_TEST_STALL_SECONDS";
// A watch with a stretch shorter than stall_seconds hears of the walking every this many steps,
// not the loops' usual walking_report_steps, which a run of crowded releases can take many
// seconds to reach: its warning is not held back until then.
inline constexpr int64_t short_stall_report_steps = int64_t{1} << 16;
// A stretch is warned about once it has also taken this many times the mean steps per join so far.
inline constexpr double stall_factor = 100.0;

// Seconds on a steady clock.
double steadySeconds();
// stall_seconds, or the hook's value where it holds a positive number.
double stallSeconds();

class stall_watch : public run_observer {
public:
    // Warns on to. The clock and the bounds are parameters so that a test can drive them.
    explicit stall_watch(std::FILE* to, double min_seconds = stallSeconds(), double factor = stall_factor,
                         std::function<double()> clock = steadySeconds);

    void joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) override;
    void walking(const walk_counters& totals) override;
    int64_t reportEvery() const override;

    int warnings() const { return warnings_; }

private:
    void arm();

    std::FILE* to_;
    double min_seconds_, factor_;
    std::function<double()> clock_;
    int32_t joins_ = 0;
    walk_counters at_join_{};
    double join_time_;
    // The next warning comes once both are reached, counted from the last join; each warning
    // doubles them.
    double next_seconds_ = 0;
    int64_t next_steps_ = 0;
    int warnings_ = 0;
};

}  // namespace dla
