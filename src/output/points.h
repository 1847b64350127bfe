// The points file: every particle of the cluster for other tools, seeds first in the variable
// file's order, then gliders in join order, written as the run goes. The file's name chooses the
// form: CSV or ASCII PLY (the particles alone, a row each), or the tree of joins as lines, each
// glider to its first neighbour, in a Wavefront OBJ (Blender) or a legacy VTK unstructured grid
// (ParaView, PyVista, meshio) with the other columns as point data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "llist.h"
#include "output_file.h"
#include "particle.h"
#include "run_observer.h"

namespace dla {

enum class points_format { csv, ply, obj, vtk };

// The format a name ends in (".csv", ".ply", ".obj" or ".vtk", in any letter case); false for any other.
bool pointsFormatFor(const std::string& name, points_format& format);

// One particle's row. A seed touched nothing: neighbours 0 and first_neighbour -1.
struct point_row {
    int64_t id;               // 0 for the first seed, counting on through the gliders
    bool seed;
    particle p;
    int32_t neighbours;       // the size of the glider's adjacency list
    int64_t first_neighbour;  // the id of the oldest particle it touched: its parent in the join tree
};

// Appends the row and its newline (CSV, PLY) or its lines (OBJ: the vertex, and for a glider the
// line to its first neighbour; VTK keeps its columns apart and never calls this). Floats are written in the shortest form that reads back as
// the same float; distance is the float distance from the origin, as the walker measures it.
void appendPointRow(std::string& out, const point_row& row, points_format format);

// The file's first lines, up to the first row. A PLY header holds the vertex count in a part of
// fixed length, which plyCount() rewrites for another count.
std::string pointsHeader(points_format format, int64_t count);
struct ply_count {
    int64_t offset;    // where the part starts in the header
    std::string text;  // the part, for count
};
ply_count plyCount(int64_t count);

// The legacy VTK file of these columns, whole, as the parts to write one after another. Its
// counts need room that lives as long as the parts: counts.
struct vtk_columns {
    std::string points, lines, line_types, ids, kinds, neighbours, first_neighbours, distances;
    int64_t rows = 0, line_count = 0;
    void add(const point_row& row);
};
struct vtk_counts {
    char points[24], lines[48], line_types[24], point_data[24];
};
inline constexpr size_t vtk_part_count = 24;
void vtkParts(const vtk_columns& columns, vtk_counts& counts, std::string_view (&parts)[vtk_part_count]);

// The rows of the cluster as the run goes: the seeds' at begin(), then one for each join, with
// the id of the oldest particle the glider touched. The points file and the in-process run both
// take their rows from here.
class point_rows : public run_observer {
public:
    // Makes the seeds' rows; cluster holds only the seeds, newest first.
    void begin(LList<particle>& cluster);
    void joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) override;

protected:
    // Makes the seeds' rows, oldest first.
    void addSeeds(const std::vector<particle>& seeds);
    // Each row, in order; may throw, which ends the run.
    virtual void row(const point_row& r) = 0;

private:
    // A position by its coordinates' bits, -0 taken as 0 so that equal floats give one key.
    struct position {
        uint32_t x, y, z;
        bool operator==(const position&) const = default;
    };
    struct position_hash {
        size_t operator()(const position& k) const {
            return std::hash<uint64_t>()((uint64_t{k.x} << 32 | k.y) ^ (uint64_t{k.z} * 0x9e3779b97f4a7c15u));
        }
    };
    static position keyOf(particle p);
    void add(const point_row& r);
    // Each position's oldest particle: an adjacency list holds positions, oldest first, and two
    // particles at one place touch alike.
    int64_t idAt(particle p) const;

    int64_t rows_ = 0;
    std::unordered_map<position, int64_t, position_hash> ids_;
};

// Writes the points file as the run goes. A PLY file's count is brought up to date after each
// row, with the terminating signals held off between the two writes, so that a run stopped at
// any moment leaves a file whose count matches its complete rows (a SIGKILL between the two
// leaves it one behind). A VTK file has its sections one after another, so it cannot grow at its
// end: it is kept in memory and written whole, beside the file and renamed over it, when the run
// ends, when a signal ends it at once, and each time the count doubles, so that even a run killed
// outright or stopped by a full disk leaves a file that opens.
class points_writer : public point_rows {
public:
    // Opens name without truncating it; nothing is written before start(). An empty name wants
    // no file; "-" is standard output, in CSV.
    explicit points_writer(const std::string& name);
    ~points_writer() override;
    points_writer(const points_writer&) = delete;
    points_writer& operator=(const points_writer&) = delete;
    bool isWanted() const { return file_.isWanted(); }
    // Why the file cannot be used, as a message without "dla: ", or "" when it can. scene and
    // varfile are the names of the files it must not be.
    std::string refusal(const std::string& varfile, const std::string& scene) const;

    // The file, for the lock and the wait for a reader.
    output_file& file() { return file_; }

    // Takes the seeds, which cluster holds alone, newest first. Nothing is written yet.
    void begin(LList<particle>& cluster);
    // Empties the file and writes the header and the seeds: the run's first join, or its end.
    // A second call does nothing. Throws output_write_error.
    void start();
    void joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) override;
    // Writes what is written only at the end (the VTK file), once started. Throws
    // output_write_error.
    void finish();

    // The file as it stands after a join, to take a join that failed part way back to.
    struct mark {
        int64_t bytes = 0, rows = 0;
        size_t vtk_sizes[8] = {};
        int64_t vtk_rows = 0, vtk_lines = 0;
    };
    mark marked() const;
    // Brings the file back to m, taken after this writer's last join or since (no row is added
    // after it); false when the file is a stream, which cannot be taken back. Allocates only a
    // PLY's count line. Throws output_write_error.
    bool takeBack(const mark& m);

protected:
    void row(const point_row& r) override;

private:
    void writeVtk();
    static void writeVtkOnSignal(void* self);

    output_file file_;
    points_format format_ = points_format::csv;
    bool format_known_ = false;
    int64_t rows_ = 0;
    std::string line_;
    std::vector<particle> seeds_;  // oldest first, until start()
    vtk_columns vtk_;
    bool on_signal_ = false;
};

}  // namespace dla
