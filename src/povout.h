// The POV-Ray scene writer: owns the scene file and its format.
#pragma once

#include <stdexcept>
#include <string>

#include "particle.h"

namespace dla {

// Thrown when a line cannot be written to the scene file (a full disk, say).
struct scene_write_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Appends v as the six-significant-digit general form ("%g"), with "Infinity", "-Infinity",
// "NaN" for values that are not finite and "-0" for negative zero.
void appendNumber(std::string& line, float v);
std::string formatNumber(float v);

class povout {
public:
    // Creates or truncates the file; a newly created file gets mode 0664 less the umask.
    // When the file cannot be opened, isOpen() is false, openError() says why, and every
    // later operation writes nothing.
    explicit povout(const char* filename);
    ~povout();
    povout(const povout&) = delete;
    povout& operator=(const povout&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& openError() const { return open_error_; }

    void setup(particle camera, particle focus, particle light, const char* lightstyle,
               const char* bgstyle);
    void sphere(particle a, float r, const char* style);
    // A cylinder whose two ends would be written as the same point is one POV-Ray refuses:
    // it is not written, only counted.
    void cylinder(particle a, particle b, float r, const char* style);
    void triangle(particle a, particle b, particle c, const char* style);

    long skippedCylinders() const { return skipped_cylinders_; }

private:
    void writeLine(std::string& line);  // adds the newline, one write per line

    int fd_ = -1;
    std::string open_error_;
    std::string line_;  // reused so that a primitive costs no allocation once warmed up
    long skipped_cylinders_ = 0;
};

}  // namespace dla
