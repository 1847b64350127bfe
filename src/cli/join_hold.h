// A hold for tests that need a run standing still in the middle of its writing, without a race:
// with DLA_TEST_HOLD_AT_JOIN naming a pipe, the run opens it for reading at its first join, once
// every output holds that glider, and goes on when the writer closes it. A test opens the pipe
// for writing, which returns once the run is there, does what it needs, and closes it.
#pragma once

#include <cstdint>
#include <string>

#include "run_observer.h"

namespace dla {

class join_hold : public run_observer {
public:
    // Reads the variable from the environment.
    join_hold();
    bool isWanted() const { return !pipe_.empty(); }
    void joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) override;

private:
    std::string pipe_;
};

}  // namespace dla
