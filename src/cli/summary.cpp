#include "summary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "messages.h"

namespace dla {

namespace {

std::string number(double v, const char* format = "%.3g") {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string range(float lo, float hi) { return number(lo) + " to " + number(hi); }

// A word as a shell reads it back: left alone when it holds only safe bytes, else in single
// quotes; bytes that are not printable are shown escaped all the same, since a message must
// stay printable.
std::string shellWord(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-' || c == '/' || c == '+' || c == ',' || c == ':' || c == '=';
    });
    if (plain) return printable(word, shown_name_bytes);
    std::string q = "'";
    // A quote closes the quoting, stands in double quotes, and opens it again: no backslash,
    // which a message would show doubled.
    for (char c : word) q += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
    q += "'";
    return printable(q, shown_name_bytes);
}

}  // namespace

void cluster_extent::add(particle p) {
    const double r = std::sqrt(static_cast<double>(p.x) * p.x + static_cast<double>(p.y) * p.y +
                               static_cast<double>(p.z) * p.z);
    if (particles_ == 0) {
        low_ = high_ = p;
        radius_ = r;
    } else {
        low_ = particle(std::min(low_.x, p.x), std::min(low_.y, p.y), std::min(low_.z, p.z));
        high_ = particle(std::max(high_.x, p.x), std::max(high_.y, p.y), std::max(high_.z, p.z));
        radius_ = std::max(radius_, r);
    }
    ++particles_;
}

void cluster_extent::joined(int32_t, particle glider, LList<particle>&, const walk_counters&) { add(glider); }

std::string byteSize(int64_t bytes) {
    if (bytes < 1000) return count(static_cast<long>(bytes), "byte", "bytes");
    const char* units[] = {"kB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes) / 1000;
    int unit = 0;
    while (v >= 999.95 && unit < 3) {
        v /= 1000;
        ++unit;
    }
    return number(v, "%.1f") + " " + units[unit];
}

std::string renderCommand(const std::string& exe_path, const std::string& scene_name, bool fit) {
    namespace fs = std::filesystem;
    std::error_code e;
    const std::string scene = (fit ? "--fit " : "") + shellWord(scene_name);
    const fs::path script = fs::path(exe_path).parent_path().parent_path() / "scripts" / "render";
    const fs::path installed = fs::path(exe_path).parent_path() / "dla-render";
    if (!exe_path.empty() && fs::is_regular_file(installed, e)) {
        // On the search path when it lies where this program was found there.
        std::string s = installed.string();
        if (fs::path(exe_path).parent_path().filename() == "bin") s = "dla-render";
        return shellWord(s) + " " + scene;
    }
    if (!exe_path.empty() && fs::is_regular_file(script, e)) {
        // Relative to the working folder when it lies below it, else in full.
        const fs::path full = fs::weakly_canonical(script, e);
        const fs::path below = fs::relative(full, fs::current_path(e), e);
        std::string s = full.string();
        if (!e && !below.empty() && below.begin()->string() != "..") s = below.string();
        return shellWord(s) + " " + scene;
    }
    // Installed, the render script lies beside the program, found on PATH by its name.
    if (!exe_path.empty() && fs::is_regular_file(fs::path(exe_path).parent_path() / "dla-render", e))
        return "dla-render " + shellWord(scene_name);
    return "povray " + shellWord("+I" + scene_name) + " +W480 +H360 +A0.3 +MV3.6 -D";
}

std::string framingProblem(particle location, particle focus, LList<particle>& cluster, double radius) {
    using v3 = std::array<double, 3>;
    auto sub = [](v3 a, v3 b) { return v3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto dot = [](v3 a, v3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto cross = [](v3 a, v3 b) {
        return v3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto unit = [&](v3 a) {
        const double n = std::sqrt(dot(a, a));
        return n > 0 ? v3{a[0] / n, a[1] / n, a[2] / n} : v3{0, 0, 0};
    };
    const v3 eye{location.x, location.y, location.z};
    v3 lo{eye}, hi{eye};
    bool first = true;
    for (LListIter<particle> it(cluster); !it.atEnd(); it.step()) {
        const v3 p{it.item().x, it.item().y, it.item().z};
        for (int i = 0; i < 3; ++i) {
            lo[i] = first ? p[i] - radius : std::min(lo[i], p[i] - radius);
            hi[i] = first ? p[i] + radius : std::max(hi[i], p[i] + radius);
        }
        first = false;
    }
    if (first) return "";
    bool inside = true;
    for (int i = 0; i < 3; ++i) inside = inside && eye[i] >= lo[i] && eye[i] <= hi[i];
    if (inside) return "the camera lies inside the box around the cluster";
    const v3 forward = unit(sub(v3{focus.x, focus.y, focus.z}, eye));
    if (dot(forward, forward) == 0) return "the camera looks at the point where it stands";
    v3 sky{0, 1, 0};
    if (std::fabs(forward[1]) > 0.999) sky = {0, 0, 1};
    const v3 right = unit(cross(sky, forward));
    const v3 up = cross(forward, right);
    // POV-Ray's default view: right 1.33, up 1, direction 1.
    constexpr double half_width = 0.665, half_height = 0.5;
    // A particle is out of view when its centre is: one cut at the edge still shows.
    for (LListIter<particle> it(cluster); !it.atEnd(); it.step()) {
        const v3 d = sub(v3{it.item().x, it.item().y, it.item().z}, eye);
        const double z = dot(d, forward);
        if (z <= 0) return "part of the cluster lies behind the camera";
        if (std::fabs(dot(d, right)) > half_width * z || std::fabs(dot(d, up)) > half_height * z)
            return "the cluster reaches past the camera's view";
    }
    return "";
}

std::vector<std::string> summaryLines(const run_summary& r) {
    std::vector<std::string> lines;
    std::string drawn;
    std::vector<std::string> kinds;
    if (r.spheres > 0) kinds.push_back(count(r.spheres, "sphere", "spheres"));
    if (r.cylinders > 0) kinds.push_back(count(r.cylinders, "cylinder", "cylinders"));
    if (r.triangles > 0) kinds.push_back(count(r.triangles, "triangle", "triangles"));
    if (kinds.empty()) drawn = "no primitive";
    for (std::size_t i = 0; i < kinds.size(); ++i)
        drawn += (i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ") + kinds[i];
    lines.push_back(count(r.joined, "glider", "gliders") + " joined in " + number(r.seconds, "%.2f") + " s; " +
                    quotedName(r.scene_name) + " (" + byteSize(r.scene_bytes) + ") holds " + drawn +
                    "; render it with: " + r.render_command);
    if (!r.framing.empty() && r.camera_given)
        lines.push_back(r.framing + ", so the camera given on the command line shows only part of it; the command"
                                    " above keeps that camera, and with --fit it would frame the cluster whole");
    else if (!r.framing.empty())
        lines.push_back(r.framing + ", so the scene's camera shows only part of it; --fit frames it whole,"
                                    " as in the command above");
    if (r.extent != nullptr && !r.extent->empty()) {
        const cluster_extent& x = *r.extent;
        lines.push_back("the cluster: " + count(x.particles(), "particle", "particles") + " within " +
                        number(x.radius()) + " of the origin, x " + range(x.low().x, x.high().x) + ", y " +
                        range(x.low().y, x.high().y) + ", z " + range(x.low().z, x.high().z) +
                        (r.dimensions.empty() ? "" : "; fractal dimension " + r.dimensions));
    }
    if (r.jumps)
        lines.push_back("grown by the jump model (--model jumps): the exact walk's clusters in distribution, not step"
                        " for step; leave --model out for the exact walk");
    if (!r.warnings.empty()) {
        std::string w = count(static_cast<long>(r.warnings.size()), "warning", "warnings") + " (see above): ";
        // A few in brief keep the line short; the rest are above in full.
        constexpr std::size_t most = 5;
        for (std::size_t i = 0; i < r.warnings.size() && i < most; ++i) w += (i == 0 ? "" : "; ") + r.warnings[i];
        if (r.warnings.size() > most) w += "; and " + std::to_string(r.warnings.size() - most) + " more";
        lines.push_back(w);
    }
    return lines;
}

}  // namespace dla
