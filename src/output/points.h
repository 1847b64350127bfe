// The points file: every particle of the cluster for other tools, seeds first in the variable
// file's order, then gliders in join order, one row each, written as the run goes. CSV or ASCII
// PLY, chosen by the file's name.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "llist.h"
#include "output_file.h"
#include "particle.h"
#include "run_observer.h"

namespace dla {

enum class points_format { csv, ply };

// The format a name ends in (".csv" or ".ply", in any letter case); false for any other.
bool pointsFormatFor(const std::string& name, points_format& format);

// One particle's row. A seed touched nothing: neighbours 0 and first_neighbour -1.
struct point_row {
    int64_t id;               // 0 for the first seed, counting on through the gliders
    bool seed;
    particle p;
    int32_t neighbours;       // the size of the glider's adjacency list
    int64_t first_neighbour;  // the id of the oldest particle it touched: its parent in the join tree
};

// Appends the row and its newline. Floats are written in the shortest form that reads back as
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
// any moment leaves a file whose count matches its complete rows.
class points_writer : public point_rows {
public:
    // Opens name without truncating it; nothing is written before begin(). An empty name wants
    // no file; "-" is standard output, in CSV.
    explicit points_writer(const std::string& name);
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

protected:
    void row(const point_row& r) override;

private:
    output_file file_;
    points_format format_ = points_format::csv;
    bool format_known_ = false;
    int64_t rows_ = 0;
    std::string line_;
    std::vector<particle> seeds_;  // oldest first, until start()
};

}  // namespace dla
