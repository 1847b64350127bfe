// The page file (--view FILE.html): one self-contained HTML page of the run that a browser opens
// from the file system, the cluster drawn in three dimensions. The page holds the run's setup as
// JSON, the script, and the particles as base64 of one 15-byte record each (see appendRecord),
// written as the run goes into an element left open until the end: the script runs only once the
// page has been read to its end, and a page cut off by a stopped run ends inside that element,
// which a browser closes, so it shows what was made, like the points file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "llist.h"
#include "output_file.h"
#include "particle.h"
#include "run_observer.h"

namespace dla {

// What the page tells of the run besides its particles.
struct view_setup {
    std::string scene;        // the scene file's name
    std::string varfile;      // the variable file's name
    int64_t planned = 0;      // seeds and gliders a finished run has
    particle camera{0, 0, 0}, focus{0, 0, 0}, light{0, 0, 0};
    std::string background;   // the scene's background style
    std::string sphere_style; // the style of the rule that draws a sphere on each glider, or ""
    std::string model = "exact";  // the walk: "exact", or "jumps"
};

// The colour of a background style that is a plain colour ("color rgb<0.1,0.2,0.3>",
// "color White"), as red, green and blue; false for anything else (a pigment, a texture).
bool plainColour(std::string_view style, float rgb[3]);

// The colour of a rule's style whose pigment is a plain colour ("pigment{color rgb<1,0.5,0>}",
// "texture{pigment{color Red}finish{...}}") or that is one; false for anything else.
bool pigmentColour(std::string_view style, float rgb[3]);

// The page up to its first particle.
std::string pageHead(const view_setup& setup, std::string_view script, std::string_view script_sha256);
// Closes the particles' element and marks the page finished.
std::string pageTail(int64_t particles);
// One particle's record as 20 base64 characters: x, y, z as little-endian float32, the neighbour
// count as a little-endian uint16 (65535 at most), the kind as a byte (0 a seed, 1 a glider).
void appendRecord(std::string& out, particle p, int32_t neighbours, bool seed);

class view_writer : public run_observer {
public:
    // Opens name without truncating it; nothing is written before begin(). An empty name wants
    // no page.
    explicit view_writer(const std::string& name);
    bool isWanted() const { return file_.isWanted(); }
    // Why the page cannot be written, as a message without "dla: ", or "" when it can; the
    // others are the names of the files it must not be.
    std::string refusal(const std::string& varfile, const std::string& scene, const std::string& points) const;

    // The file, for the lock and the wait for a reader.
    output_file& file() { return file_; }

    // Takes the setup and the seeds, which cluster holds alone, newest first. Nothing is written yet.
    void begin(const view_setup& setup, LList<particle>& cluster);
    // Empties the file and writes the head and the seeds: the run's first join, or its end. A
    // second call does nothing. Throws output_write_error, like every write after it.
    void start();
    void joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) override;
    // Marks the page finished: for a run that made every glider.
    void finish();

private:
    output_file file_;
    std::string head_;  // the head and the seeds' records, until start()
    bool started_ = false;
    std::string record_;
    int64_t particles_ = 0;
};

}  // namespace dla
