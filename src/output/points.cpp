#include "points.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <vector>

#include "geometry.h"
#include "last_writes.h"

namespace dla {

namespace {

void appendFloat(std::string& out, float v) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr);
}

void appendInteger(std::string& out, int64_t v) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr);
}

const char* const ply_before_count =
    "ply\n"
    "format ascii 1.0\n"
    "comment dla cluster: seeds first, then gliders in join order\n"
    "comment kind 0 is a seed, 1 a glider; a seed has 0 neighbours and first_neighbour -1\n";

// x y z first: some readers take the first three properties for the position.
const char* const ply_after_count =
    "property float x\n"
    "property float y\n"
    "property float z\n"
    "property int id\n"
    "property uchar kind\n"
    "property int neighbours\n"
    "property int first_neighbour\n"
    "property float distance\n"
    "end_header\n";

// A count of up to ten digits; the spaces of a comment line before it make up the rest.
constexpr int count_width = 10;

// The terminating signals, held off in this thread while a PLY row and its count are written.
// (A thread that runs alongside must block them itself, so that they reach this one.)
class signals_held {
public:
    signals_held() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, s);
        pthread_sigmask(SIG_BLOCK, &held, &old_);
    }
    ~signals_held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t old_;
};

}  // namespace

bool pointsFormatFor(const std::string& name, points_format& format) {
    if (nameEndsIn(name, ".csv")) {
        format = points_format::csv;
        return true;
    }
    if (nameEndsIn(name, ".ply")) {
        format = points_format::ply;
        return true;
    }
    if (nameEndsIn(name, ".obj")) {
        format = points_format::obj;
        return true;
    }
    if (nameEndsIn(name, ".vtk")) {
        format = points_format::vtk;
        return true;
    }
    return false;
}

void appendPointRow(std::string& out, const point_row& row, points_format format) {
    if (format == points_format::obj) {
        // Vertices count from 1, in the order written: the row's id plus 1.
        out += 'v';
        for (float v : {row.p.x, row.p.y, row.p.z}) {
            out += ' ';
            appendFloat(out, v);
        }
        out += '\n';
        if (row.first_neighbour >= 0) {
            out += "l ";
            appendInteger(out, row.first_neighbour + 1);
            out += ' ';
            appendInteger(out, row.id + 1);
            out += '\n';
        }
        return;
    }
    const bool csv = format == points_format::csv;
    const char gap = csv ? ',' : ' ';
    auto position = [&] {
        appendFloat(out, row.p.x);
        out += gap;
        appendFloat(out, row.p.y);
        out += gap;
        appendFloat(out, row.p.z);
    };
    if (csv) {
        appendInteger(out, row.id);
        out += gap;
        out += row.seed ? "seed" : "glider";
        out += gap;
        position();
    } else {
        position();
        out += gap;
        appendInteger(out, row.id);
        out += gap;
        out += row.seed ? '0' : '1';
    }
    out += gap;
    appendInteger(out, row.neighbours);
    out += gap;
    appendInteger(out, row.first_neighbour);
    out += gap;
    appendFloat(out, disto(row.p));
    out += '\n';
}

void vtk_columns::add(const point_row& row) {
    appendFloat(points, row.p.x);
    points += ' ';
    appendFloat(points, row.p.y);
    points += ' ';
    appendFloat(points, row.p.z);
    points += '\n';
    if (row.first_neighbour >= 0) {
        lines += "2 ";
        appendInteger(lines, row.first_neighbour);
        lines += ' ';
        appendInteger(lines, row.id);
        lines += '\n';
        line_types += "3\n";  // VTK_LINE
        ++line_count;
    }
    appendInteger(ids, row.id);
    ids += '\n';
    kinds += row.seed ? "0\n" : "1\n";
    appendInteger(neighbours, row.neighbours);
    neighbours += '\n';
    appendInteger(first_neighbours, row.first_neighbour);
    first_neighbours += '\n';
    appendFloat(distances, disto(row.p));
    distances += '\n';
    ++rows;
}

namespace {

// Digits into a buffer of its own; std::to_chars allocates nothing, so a signal handler may call it.
std::string_view digitsInto(char* buffer, size_t size, int64_t a, int64_t b = -1) {
    char* end = std::to_chars(buffer, buffer + size, a).ptr;
    if (b >= 0) {
        *end++ = ' ';
        end = std::to_chars(end, buffer + size, b).ptr;
    }
    return {buffer, static_cast<size_t>(end - buffer)};
}

}  // namespace

void vtkParts(const vtk_columns& c, vtk_counts& counts, std::string_view (&parts)[vtk_part_count]) {
    const std::string_view each[vtk_part_count] = {
        "# vtk DataFile Version 3.0\n"
        "dla cluster: seeds first, then gliders in join order; a line from each glider to its first neighbour\n"
        "ASCII\n"
        "DATASET UNSTRUCTURED_GRID\n"
        "POINTS ",
        digitsInto(counts.points, sizeof counts.points, c.rows),
        " float\n",
        c.points,
        "CELLS ",
        digitsInto(counts.lines, sizeof counts.lines, c.line_count, 3 * c.line_count),
        "\n",
        c.lines,
        "CELL_TYPES ",
        digitsInto(counts.line_types, sizeof counts.line_types, c.line_count),
        "\n",
        c.line_types,
        "POINT_DATA ",
        digitsInto(counts.point_data, sizeof counts.point_data, c.rows),
        "\nSCALARS id int 1\nLOOKUP_TABLE default\n",
        c.ids,
        "SCALARS kind int 1\nLOOKUP_TABLE default\n",
        c.kinds,
        "SCALARS neighbours int 1\nLOOKUP_TABLE default\n",
        c.neighbours,
        "SCALARS first_neighbour int 1\nLOOKUP_TABLE default\n",
        c.first_neighbours,
        "SCALARS distance float 1\nLOOKUP_TABLE default\n",
        c.distances,
    };
    std::copy(std::begin(each), std::end(each), parts);
}

ply_count plyCount(int64_t count) {
    std::string digits;
    appendInteger(digits, count);
    ply_count part;
    part.offset = static_cast<int64_t>(std::char_traits<char>::length(ply_before_count));
    part.text = "comment" + std::string(static_cast<size_t>(count_width + 1) - std::min(digits.size(), size_t{count_width}), ' ') +
                "\nelement vertex " + digits + "\n";
    return part;
}

std::string pointsHeader(points_format format, int64_t count) {
    if (format == points_format::csv) return "id,kind,x,y,z,neighbours,first_neighbour,distance\n";
    if (format == points_format::obj)
        return "# dla cluster: a vertex for each particle, seeds first, then gliders in join order;\n"
               "# a line from each glider to its first neighbour, the particle it joined\n";
    if (format == points_format::vtk) return "";
    return ply_before_count + plyCount(count).text + ply_after_count;
}

points_writer::points_writer(const std::string& name) : file_(name, "points file") {
    // Standard output takes CSV: the other forms are written again as the run goes.
    format_known_ = name == "-" || pointsFormatFor(name, format_);
}

std::string points_writer::refusal(const std::string& varfile, const std::string& scene) const {
    if (!file_.isWanted()) return "";
    const std::string quoted = quotedName(file_.name());
    if (!format_known_)
        return "the points file " + quoted +
               " must end in .csv, .ply, .obj or .vtk, which chooses its format (--points - writes CSV to standard"
               " output)";
    if (!file_.isOpen())
        return "cannot write the points file " + quoted + ": " + file_.openError() +
               "; check that its folder exists and may be written, or name another file";
    if (file_.isSameFileAs(varfile))
        return "the points file " + quoted + " is the variable file itself, which writing it would destroy; name another file";
    if (file_.isSameFileAs(scene))
        return "the points file " + quoted + " is the scene file too; give them different names";
    if ((format_ == points_format::ply || format_ == points_format::vtk) && file_.isStandardOutput())
        return "the points file " + quoted +
               " is standard output, where the " + (format_ == points_format::ply ? "PLY vertex count" : "VTK sections") +
               " cannot be written again as the run goes; name another file, or use --points - for CSV";
    if (format_ == points_format::ply && !file_.isSeekable())
        return "the points file " + quoted +
               " is not a plain file, so its PLY vertex count cannot be written as the run goes; name a plain file, or use .csv";
    if (format_ == points_format::vtk && !file_.isSeekable())
        return "the points file " + quoted +
               " is not a plain file, so its VTK sections cannot be written again as the run goes; name a plain file, or use .obj";
    return "";
}

point_rows::position point_rows::keyOf(particle p) {
    return {std::bit_cast<uint32_t>(p.x + 0.0f), std::bit_cast<uint32_t>(p.y + 0.0f), std::bit_cast<uint32_t>(p.z + 0.0f)};
}

int64_t point_rows::idAt(particle p) const {
    const auto found = ids_.find(keyOf(p));
    return found == ids_.end() ? -1 : found->second;
}

namespace {

std::vector<particle> oldestFirst(LList<particle>& cluster) {
    std::vector<particle> seeds;
    for (LListIter<particle> it(cluster); !it.atEnd(); it.step()) seeds.push_back(it.item());
    std::reverse(seeds.begin(), seeds.end());
    return seeds;
}

}  // namespace

void point_rows::begin(LList<particle>& cluster) { addSeeds(oldestFirst(cluster)); }

void point_rows::addSeeds(const std::vector<particle>& seeds) {
    for (const particle& p : seeds) add({.id = rows_, .seed = true, .p = p, .neighbours = 0, .first_neighbour = -1});
}

void point_rows::joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) {
    (void)count, (void)totals;
    const int64_t parent = adjacent.head != nullptr ? idAt(adjacent.head->item) : -1;
    add({.id = rows_, .seed = false, .p = glider, .neighbours = adjacent.size, .first_neighbour = parent});
}

void point_rows::add(const point_row& r) {
    ids_.try_emplace(keyOf(r.p), r.id);  // the oldest particle keeps its place
    row(r);
    ++rows_;
}

points_writer::~points_writer() {
    if (on_signal_) lastWritesOnSignal(nullptr, nullptr);
}

void points_writer::begin(LList<particle>& cluster) { seeds_ = oldestFirst(cluster); }

void points_writer::start() {
    if (file_.begun()) return;
    // A VTK file is only ever replaced whole, never emptied: until its first whole write it
    // keeps what it held.
    if (format_ != points_format::vtk) {
        file_.begin();
        file_.append(pointsHeader(format_, 0));
    }
    addSeeds(seeds_);
    seeds_ = {};
    if (format_ == points_format::vtk) {
        writeVtk();
        lastWritesOnSignal(writeVtkOnSignal, this);
        on_signal_ = true;
    }
}

void points_writer::joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) {
    start();
    point_rows::joined(count, glider, adjacent, totals);
}

void points_writer::finish() {
    if (format_ != points_format::vtk || !file_.begun()) return;
    const signals_held held;
    writeVtk();
}

points_writer::mark points_writer::marked() const {
    mark m;
    m.bytes = file_.size();
    m.rows = rows_;
    const std::string* columns[8] = {&vtk_.points, &vtk_.lines, &vtk_.line_types, &vtk_.ids,
                                     &vtk_.kinds, &vtk_.neighbours, &vtk_.first_neighbours, &vtk_.distances};
    for (size_t i = 0; i < 8; ++i) m.vtk_sizes[i] = columns[i]->size();
    m.vtk_rows = vtk_.rows;
    m.vtk_lines = vtk_.line_count;
    return m;
}

bool points_writer::takeBack(const mark& m) {
    if (format_ == points_format::vtk) {
        // Kept in memory: cut the columns, and the file written whole from them at the end.
        std::string* columns[8] = {&vtk_.points, &vtk_.lines, &vtk_.line_types, &vtk_.ids,
                                   &vtk_.kinds, &vtk_.neighbours, &vtk_.first_neighbours, &vtk_.distances};
        for (size_t i = 0; i < 8; ++i) columns[i]->resize(std::min(columns[i]->size(), m.vtk_sizes[i]));
        vtk_.rows = std::min(vtk_.rows, m.vtk_rows);
        vtk_.line_count = std::min(vtk_.line_count, m.vtk_lines);
        rows_ = std::min(rows_, m.rows);
        return true;
    }
    if (rows_ <= m.rows) return true;
    if (!file_.takeBackTo(m.bytes)) return false;
    rows_ = m.rows;
    if (format_ == points_format::ply) {
        const signals_held held;
        const ply_count part = plyCount(rows_);
        file_.overwrite(part.offset, part.text);
    }
    return true;
}

void points_writer::writeVtk() {
    vtk_counts counts;
    std::string_view parts[vtk_part_count];
    vtkParts(vtk_, counts, parts);
    file_.replaceWhole(parts, vtk_part_count);
}

// Runs in the signal handler, between two joins: the columns are whole (they grow only with the
// signals held off), and nothing here allocates.
void points_writer::writeVtkOnSignal(void* self) {
    auto* writer = static_cast<points_writer*>(self);
    vtk_counts counts;
    std::string_view parts[vtk_part_count];
    vtkParts(writer->vtk_, counts, parts);
    (void)writer->file_.replaceWholeQuietly(parts, vtk_part_count);
}

void points_writer::row(const point_row& r) {
    if (format_ == points_format::vtk) {
        const signals_held held;
        vtk_.add(r);
        ++rows_;
        // Written whole as the count doubles: a run killed outright keeps at least half its rows.
        if (rows_ >= 1024 && (rows_ & (rows_ - 1)) == 0) writeVtk();
        return;
    }
    line_.clear();
    appendPointRow(line_, r, format_);
    if (format_ != points_format::ply) {
        file_.append(line_);
        ++rows_;
        return;
    }
    const signals_held held;
    file_.append(line_);
    ++rows_;
    const ply_count part = plyCount(rows_);
    file_.overwrite(part.offset, part.text);
}

}  // namespace dla
