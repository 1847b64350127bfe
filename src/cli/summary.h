// The closing summary: what the run made, in two or three lines of standard error, and what to
// do next. It repeats every warning of the run in brief, so that one printed long before the end
// is still seen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "llist.h"
#include "particle.h"
#include "run_observer.h"

namespace dla {

// The cluster's extent: the farthest particle from the origin and the box around all of them.
class cluster_extent : public run_observer {
public:
    void add(particle p);
    void joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) override;

    bool empty() const { return particles_ == 0; }
    long particles() const { return particles_; }
    double radius() const { return radius_; }
    particle low() const { return low_; }
    particle high() const { return high_; }

private:
    long particles_ = 0;
    double radius_ = 0;
    particle low_{0, 0, 0}, high_{0, 0, 0};
};

struct run_summary {
    int32_t joined = 0;
    double seconds = 0;
    long spheres = 0, cylinders = 0, triangles = 0;
    std::string scene_name;  // as the variable file gave it
    int64_t scene_bytes = 0;
    const cluster_extent* extent = nullptr;
    std::string render_command;          // the next step, ready to paste
    std::string framing;                 // why the scene's own camera frames the cluster badly, or ""
    bool camera_given = false;           // the command line set camera or focus, which the advice keeps
    std::vector<std::string> warnings;   // each in brief
    bool jumps = false;                  // grown by the jump model
    std::string dimensions;              // with --stats, the fractal dimensions in brief, or ""
};

// The lines of the summary, each without "dla: " and without its line end.
std::vector<std::string> summaryLines(const run_summary& r);

// "1.5 kB", "12.3 MB": a size in bytes as a person reads it.
std::string byteSize(int64_t bytes);

// The command that renders the scene: the project's render script when it lies beside the build
// of this program (exe_path's folder's parent holds scripts/render), else dla-render installed
// beside it, else POV-Ray's own command. With fit, the render script's --fit, which frames the
// cluster with a camera of its own.
std::string renderCommand(const std::string& exe_path, const std::string& scene_name, bool fit = false);

// How POV-Ray's camera at location, looking at focus, shows the cluster (each particle drawn up to
// radius from its centre) in a picture of 4:3, the render script's default size and POV-Ray's
// default camera: "" when every centre is in view and the camera outside the box around the
// drawn cluster, else a few words on why not, for the summary.
std::string framingProblem(particle location, particle focus, LList<particle>& cluster, double radius);

}  // namespace dla
