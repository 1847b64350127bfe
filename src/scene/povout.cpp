#include "povout.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dla {

namespace {

// POV-Ray refuses a cylinder whose axis, as it reads the two ends, is shorter than this.
constexpr double degenerate_axis = 1e-10;

void appendTriple(std::string& line, particle p) {
    appendNumber(line, p.x);
    line += ", ";
    appendNumber(line, p.y);
    line += ", ";
    appendNumber(line, p.z);
}

// Reads a triple back as POV-Ray does: each number to the nearest double.
void readTriple(const char* text, double out[3]) {
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        out[i] = std::strtod(text, &end);
        text = end + 2;  // past ", "
    }
}

}  // namespace

void appendNumber(std::string& line, float v) {
    const double d = v;  // exact
    if (std::isnan(d)) {
        if (std::signbit(d)) line += '-';
        line += "NaN";
        return;
    }
    if (std::isinf(d)) {
        line += d < 0 ? "-Infinity" : "Infinity";
        return;
    }
    // The C locale holds (setlocale is never called), so "%g" writes "." and no grouping;
    // it already writes "-0" for negative zero.
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%g", d);
    line.append(buffer, static_cast<size_t>(n));
}

std::string formatNumber(float v) {
    std::string s;
    appendNumber(s, v);
    return s;
}

povout::povout(const char* filename) : file_(filename, "scene file") {
    long holder = 0;
    if (file_.isOpen() && !file_.lock(holder)) busy_holder_ = holder;
}

povout::povout() : file_("", "scene file"), in_memory_(true) {}

void povout::setup(particle camera, particle focus, particle light, const char* lightstyle,
                   const char* bgstyle) {
    std::string line;
    header_.clear();
    auto keep = [this](std::string& text) {
        header_ += text;
        header_ += '\n';
    };
    line.assign("#include \"colors.inc\"");
    keep(line);

    line.assign("camera { location <");
    appendTriple(line, camera);
    line += "> look_at <";
    appendTriple(line, focus);
    line += "> }";
    keep(line);

    // The background comes before the light, although the light's style is passed first.
    line.assign("background { ");
    line += bgstyle;
    line += " }";
    keep(line);

    line.assign("light_source { <");
    appendTriple(line, light);
    line += "> ";
    line += lightstyle;
    line += " }";
    keep(line);
}

// The close of a sphere or cylinder line: the radius, one space, the style.
static void endWithRadius(std::string& line, float r, const char* style) {
    line += ">, ";
    appendNumber(line, r);
    line += ' ';
    line += style;
    line += " }";
}

void povout::sphere(particle a, float r, const char* style) {
    if (!writable()) return;
    std::string& line = line_;
    line.assign("sphere { <");
    appendTriple(line, a);
    endWithRadius(line, r, style);
    writeLine(line);
    ++spheres_;
}

void povout::cylinder(particle a, particle b, float r, const char* style) {
    if (!writable()) return;
    std::string& line = line_;
    line.assign("cylinder { <");
    const size_t a_at = line.size();
    appendTriple(line, a);
    line += ">, <";
    const size_t b_at = line.size();
    appendTriple(line, b);

    // Decided on the ends as written, since that is what POV-Ray reads: two floats that
    // differ can still be written as the same point.
    double pa[3], pb[3];
    readTriple(line.c_str() + a_at, pa);
    readTriple(line.c_str() + b_at, pb);
    const double dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
    if (std::sqrt(dx * dx + dy * dy + dz * dz) < degenerate_axis) {
        ++skipped_cylinders_;
        return;
    }

    endWithRadius(line, r, style);
    writeLine(line);
    ++cylinders_;
}

void povout::triangle(particle a, particle b, particle c, const char* style) {
    if (!writable()) return;
    std::string& line = line_;
    line.assign("polygon { 4, <");
    appendTriple(line, a);
    line += ">, <";
    appendTriple(line, b);
    line += ">, <";
    appendTriple(line, c);
    line += ">, <";
    appendTriple(line, a);  // the outline closes on its first point
    line += "> ";
    line += style;
    line += " }";
    writeLine(line);
    ++triangles_;
}

void povout::begin() {
    if (begun() || !writable()) return;
    if (in_memory_) {
        memory_begun_ = true;
        text_ += header_;
        return;
    }
    if (const char* reason = file_.tryBegin()) {
        failed_ = true;
        throw scene_write_error(reason);
    }
    write(header_);
}

void povout::writeLine(std::string& line) {
    if (!begun()) begin();
    line += '\n';
    write(line);
}

void povout::write(const std::string& text) {
    if (in_memory_) {
        text_ += text;
        return;
    }
    // Keep the file to complete lines: a line that fails part-way is taken back.
    if (const char* reason = file_.tryAppend(text)) {
        failed_ = true;
        throw scene_write_error(reason);
    }
}

}  // namespace dla
