// The POV-Ray scene writer: owns the scene file and its format.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "particle.h"

namespace dla {

// Thrown when a line cannot be written to the scene file (a full disk, say); what() is the
// reason as strerror gives it. The file keeps the complete lines written before.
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
    // A regular file is locked for this writer alone before it is truncated (see scene_lock.h):
    // when another writer holds it, it is left as it is and busy() is true. When the file
    // cannot be opened, isOpen() is false, openError() says why, and every later operation
    // writes nothing.
    explicit povout(const char* filename);
    ~povout();
    povout(const povout&) = delete;
    povout& operator=(const povout&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& openError() const { return open_error_; }
    // Refused because another writer holds the file; busyHolder() is its process id, or 0
    // when that is not known.
    bool busy() const { return busy_holder_ >= 0; }
    long busyHolder() const { return busy_holder_; }

    void setup(particle camera, particle focus, particle light, const char* lightstyle,
               const char* bgstyle);
    void sphere(particle a, float r, const char* style);
    // POV-Ray refuses a whole scene over one cylinder whose ends, as written, lie closer
    // than 1e-10 (the same point, mostly): such a cylinder is not written, only counted.
    void cylinder(particle a, particle b, float r, const char* style);
    void triangle(particle a, particle b, particle c, const char* style);

    long skippedCylinders() const { return skipped_cylinders_; }
    // Primitives written so far, by kind, and the bytes of complete lines in the file.
    long spheres() const { return spheres_; }
    long cylinders() const { return cylinders_; }
    long triangles() const { return triangles_; }
    int64_t bytesWritten() const { return written_; }

private:
    // Adds the newline and hands the line to the file in one write; throws
    // scene_write_error when it cannot, after which nothing more is written.
    void writeLine(std::string& line);
    bool writable() const { return fd_ >= 0 && !failed_; }

    int fd_ = -1;
    bool failed_ = false;
    int64_t written_ = 0;  // bytes of complete lines in the file
    std::string open_error_;
    std::string line_;  // reused so that a primitive costs no allocation once warmed up
    long skipped_cylinders_ = 0;
    long spheres_ = 0, cylinders_ = 0, triangles_ = 0;
    long busy_holder_ = -1;
};

}  // namespace dla
