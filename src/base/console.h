// The count lines on standard output: one number a line, flushed, and the error when one cannot
// be written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace dla {

// Thrown when a count line cannot be written to the console (a full disk behind a redirection,
// say); what() is the reason as strerror gives it.
struct console_write_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the running count, one line, flushed; nothing when console is null (a quiet run).
void writeCountLine(std::FILE* console, int32_t count);

}  // namespace dla
