// The count lines on standard output: one number a line, flushed, the error when one cannot be
// written, and the observer that writes one at each join.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "run_observer.h"

namespace dla {

// Thrown when a count line cannot be written to the console (a full disk behind a redirection,
// say); what() is the reason as strerror gives it.
struct console_write_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the running count, one line, flushed; nothing when console is null (a quiet run).
void writeCountLine(std::FILE* console, int32_t count);

// Writes the count line of each join to console (nothing when it is null).
class count_lines : public run_observer {
public:
    explicit count_lines(std::FILE* console) : console_(console) {}
    void joined(int32_t count, particle, LList<particle>&, const walk_counters&) override {
        writeCountLine(console_, count);
    }

private:
    std::FILE* console_;
};

}  // namespace dla
