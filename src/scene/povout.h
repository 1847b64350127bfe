// The POV-Ray scene writer: owns the scene file, or the scene held in memory, and its format.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "output_file.h"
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
    // Opens or creates the file (see output_file.h), a new one with mode 0664 less the umask,
    // and locks it for this writer alone: when another writer holds it, it is left as it is and
    // busy() is true. When the file cannot be opened, isOpen() is false, openError() says why,
    // and every later operation writes nothing. Nothing in the file changes before begin().
    explicit povout(const char* filename);
    // The scene held in memory, with the bytes a file would get (text()); it is always open,
    // and nothing is written anywhere.
    povout();
    povout(const povout&) = delete;
    povout& operator=(const povout&) = delete;

    bool isOpen() const { return in_memory_ || (file_.isOpen() && !busy()); }
    const std::string& openError() const { return file_.openError(); }
    // The file; for a scene in memory, one not wanted (see output_file.h).
    output_file& file() { return file_; }
    // The bytes of a scene in memory.
    const std::string& text() const { return text_; }
    // Refused because another writer holds the file; busyHolder() is its process id, or 0
    // when that is not known.
    bool busy() const { return busy_holder_ >= 0; }
    long busyHolder() const { return busy_holder_; }

    // The header, written at begin().
    void setup(particle camera, particle focus, particle light, const char* lightstyle,
               const char* bgstyle);
    // Empties the file and writes the header: called before the first primitive, and by the
    // run when it begins every output at once. A second call does nothing. Throws
    // scene_write_error.
    void begin();
    bool begun() const { return in_memory_ ? memory_begun_ : file_.begun(); }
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
    int64_t bytesWritten() const { return in_memory_ ? static_cast<int64_t>(text_.size()) : file_.size(); }

private:
    // Adds the newline and hands the line to the file in one write; throws
    // scene_write_error when it cannot, after which nothing more is written.
    void writeLine(std::string& line);
    void write(const std::string& text);
    bool writable() const { return in_memory_ || (file_.fd() >= 0 && !busy() && !failed_); }

    output_file file_;
    const bool in_memory_ = false;
    bool memory_begun_ = false;
    std::string text_;  // the scene in memory
    bool failed_ = false;
    std::string header_;
    std::string line_;  // reused so that a primitive costs no allocation once warmed up
    long skipped_cylinders_ = 0;
    long spheres_ = 0, cylinders_ = 0, triangles_ = 0;
    long busy_holder_ = -1;
};

}  // namespace dla
