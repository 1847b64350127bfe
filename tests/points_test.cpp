// The points file: its rows by hand, and whole runs checked against their own scene, an
// independent recount of each glider's neighbours, a PLY reader and runs stopped part way.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "geometry.h"
#include "povout.h"
#include "points.h"
#include "test_support.h"

namespace dla {
namespace {

namespace fs = std::filesystem;
using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::splitLines;
using dla_test::writeAll;

std::vector<std::string> fields(const std::string& line, char gap) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, gap);) out.push_back(f);
    return out;
}

float readFloat(const std::string& text) {
    float v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
    return v;
}

std::string shortest(float v) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

TEST(PointRow, CsvAndPlyByHand) {
    const struct {
        point_row row;
        const char* csv;
        const char* ply;
        const char* obj;
    } cases[] = {
        {{0, true, particle(0, 0, 0), 0, -1}, "0,seed,0,0,0,0,-1,0\n", "0 0 0 0 0 0 -1 0\n", "v 0 0 0\n"},
        // 0.1f is 0.100000001490116...: the shortest form that reads back as it is "0.1".
        {{7, false, particle(0.1f, -2.5f, 1e-7f), 2, 3}, "7,glider,0.1,-2.5,1e-07,2,3,2.5019991\n",
         "0.1 -2.5 1e-07 7 1 2 3 2.5019991\n", "v 0.1 -2.5 1e-07\nl 4 8\n"},
        {{12, false, particle(-0.0f, 3, 4), 1, 11}, "12,glider,-0,3,4,1,11,5\n", "-0 3 4 12 1 1 11 5\n",
         "v -0 3 4\nl 12 13\n"},
    };
    for (const auto& c : cases) {
        std::string csv = "before\n", ply, obj;
        appendPointRow(csv, c.row, points_format::csv);
        appendPointRow(ply, c.row, points_format::ply);
        appendPointRow(obj, c.row, points_format::obj);
        EXPECT_EQ(csv, std::string("before\n") + c.csv);
        EXPECT_EQ(ply, c.ply);
        EXPECT_EQ(obj, c.obj);
    }
    EXPECT_EQ(pointsHeader(points_format::csv, 5), "id,kind,x,y,z,neighbours,first_neighbour,distance\n");
}

// The count's part keeps its length from 0 to the most rows, so it can be written over in place.
TEST(PointRow, PlyCountKeepsItsLength) {
    const std::string header = pointsHeader(points_format::ply, 0);
    const ply_count zero = plyCount(0);
    EXPECT_EQ(header.substr(static_cast<size_t>(zero.offset), zero.text.size()), zero.text);
    EXPECT_EQ(zero.text, "comment          \nelement vertex 0\n");
    for (int64_t n : {int64_t{9}, int64_t{10}, int64_t{123456}, int64_t{4294967295}}) {
        const ply_count part = plyCount(n);
        EXPECT_EQ(part.offset, zero.offset);
        EXPECT_EQ(part.text.size(), zero.text.size()) << n;
        EXPECT_NE(part.text.find("\nelement vertex " + std::to_string(n) + "\n"), std::string::npos);
    }
    points_format f{};
    for (const char* name : {"a.csv", "dir.ply/a.CSV", "x.Ply", "t.obj", "t.VTK"}) EXPECT_TRUE(pointsFormatFor(name, f)) << name;
    for (const char* name : {"a.txt", ".csv", "a.csv.gz", "ply", "a", ".vtk", "a.vtu"}) EXPECT_FALSE(pointsFormatFor(name, f)) << name;
}

// The VTK file of a seed and two gliders, whole, by hand.
TEST(PointRow, VtkByHand) {
    vtk_columns columns;
    columns.add({0, true, particle(0, 0, 0), 0, -1});
    columns.add({1, false, particle(1, 0, 0), 1, 0});
    columns.add({2, false, particle(0.5f, -0.25f, 1e-7f), 2, 0});
    vtk_counts counts;
    std::string_view parts[vtk_part_count];
    vtkParts(columns, counts, parts);
    std::string whole;
    for (std::string_view part : parts) whole += part;
    EXPECT_EQ(whole,
              "# vtk DataFile Version 3.0\n"
              "dla cluster: seeds first, then gliders in join order; a line from each glider to its first neighbour\n"
              "ASCII\n"
              "DATASET UNSTRUCTURED_GRID\n"
              "POINTS 3 float\n"
              "0 0 0\n1 0 0\n0.5 -0.25 1e-07\n"
              "CELLS 2 6\n"
              "2 0 1\n2 0 2\n"
              "CELL_TYPES 2\n"
              "3\n3\n"
              "POINT_DATA 3\n"
              "SCALARS id int 1\nLOOKUP_TABLE default\n0\n1\n2\n"
              "SCALARS kind int 1\nLOOKUP_TABLE default\n0\n1\n1\n"
              "SCALARS neighbours int 1\nLOOKUP_TABLE default\n0\n1\n2\n"
              "SCALARS first_neighbour int 1\nLOOKUP_TABLE default\n-1\n0\n0\n"
              "SCALARS distance float 1\nLOOKUP_TABLE default\n0\n1\n0.559017\n");
}

// A PLY file as a reader takes it: the header's element and properties, then the rows.
struct ply_file {
    long count = -1;
    std::vector<std::string> properties;  // "type name"
    std::vector<std::string> rows;
    bool ended = false;  // end_header seen
};

ply_file readPly(const std::string& text) {
    ply_file ply;
    const std::vector<std::string> lines = splitLines(text);
    size_t i = 0;
    if (lines.size() < 2 || lines[0] != "ply" || lines[1] != "format ascii 1.0") return ply;
    for (i = 2; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        std::string word;
        words >> word;
        if (word == "comment") continue;
        if (word == "end_header") {
            ply.ended = true;
            ++i;
            break;
        }
        if (word == "element") {
            std::string name;
            words >> name >> ply.count;
            EXPECT_EQ(name, "vertex");
        } else if (word == "property") {
            std::string type, name;
            words >> type >> name;
            ply.properties.push_back(type + " " + name);
        } else {
            ADD_FAILURE() << "unknown header line " << lines[i];
        }
    }
    ply.rows.assign(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());
    return ply;
}

// Spheres on every glider, which touches one to three particles, from two seeds.
const char* const run_file =
    "randomize 11\n"
    "do 400\n"
    "seed 0 0 0\n"
    "seed 1 0 0\n"
    "threshold 0.2\n"
    "minadja 1\n"
    "maxadja 3\n"
    "rule 1 s 0.5 0 a\n"
    "rule 2 s 0.5 0 b\n"
    "rule 3 s 0.5 0 c\n"
    "outfile run.pov\n";

// Every row against the scene and against a recount of the whole cluster from the rows alone;
// the PLY file of the same run and the plain program's file hold the same particles.
TEST(PointsFile, MatchesTheSceneAndARecount) {
    scratch_dir dir;
    writeAll(dir / "run.dla", run_file);
    auto r = runProgram(DLA_BINARY, {"--points", "run.csv", "run.dla"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string csv = readAll(dir / "run.csv");
    const std::vector<std::string> lines = splitLines(csv);
    ASSERT_EQ(lines.size(), 1u + 2 + 400);
    EXPECT_EQ(lines[0], "id,kind,x,y,z,neighbours,first_neighbour,distance");
    EXPECT_EQ(lines[1], "0,seed,0,0,0,0,-1,0");
    EXPECT_EQ(lines[2], "1,seed,1,0,0,0,-1,1");

    const std::vector<std::string> scene = splitLines(readAll(dir / "run.pov"));
    ASSERT_EQ(scene.size(), 4u + 400);
    const band touching(0.2f);
    std::vector<particle> cluster;
    int touched_two_or_more = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = fields(lines[i], ',');
        ASSERT_EQ(f.size(), 8u) << lines[i];
        const long id = static_cast<long>(i) - 1;
        EXPECT_EQ(f[0], std::to_string(id));
        const particle p(readFloat(f[2]), readFloat(f[3]), readFloat(f[4]));
        // Read back as the exact floats: the shortest form gives the same text again.
        for (int a = 0; a < 3; ++a) EXPECT_EQ(shortest(readFloat(f[2 + a])), f[2 + a]);
        EXPECT_EQ(readFloat(f[7]), disto(p)) << lines[i];
        if (id < 2) {
            EXPECT_EQ(f[1], "seed");
            cluster.push_back(p);
            continue;
        }
        EXPECT_EQ(f[1], "glider");
        // The scene's sphere was written from these very floats.
        const std::string style = std::string(1, static_cast<char>('a' + std::stoi(f[5]) - 1));
        EXPECT_EQ(scene[3 + static_cast<size_t>(id) - 1],
                  "sphere { <" + formatNumber(p.x) + ", " + formatNumber(p.y) + ", " + formatNumber(p.z) + ">, 0.5 " +
                      style + " }");
        long count = 0, first = -1;
        for (size_t j = 0; j < cluster.size(); ++j) {
            if (!touching.touches(p, cluster[j])) continue;
            if (first < 0) first = static_cast<long>(j);
            ++count;
        }
        EXPECT_EQ(f[5], std::to_string(count)) << lines[i];
        EXPECT_EQ(f[6], std::to_string(first)) << lines[i];
        touched_two_or_more += count >= 2;
        cluster.push_back(p);
    }
    EXPECT_GT(touched_two_or_more, 10) << "the run should test more than one neighbour";

    r = runProgram(DLA_PLAIN_BINARY, {"--points=plain.csv", "run.dla"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAll(dir / "plain.csv"), csv);

    r = runProgram(DLA_BINARY, {"--points", "run.ply", "run.dla"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const ply_file ply = readPly(readAll(dir / "run.ply"));
    ASSERT_TRUE(ply.ended);
    EXPECT_EQ(ply.count, 402);
    EXPECT_EQ(ply.properties, (std::vector<std::string>{"float x", "float y", "float z", "int id", "uchar kind",
                                                        "int neighbours", "int first_neighbour", "float distance"}));
    ASSERT_EQ(ply.rows.size(), 402u);
    for (size_t i = 0; i < ply.rows.size(); ++i) {
        const std::vector<std::string> f = fields(lines[i + 1], ',');
        EXPECT_EQ(fields(ply.rows[i], ' '),
                  (std::vector<std::string>{f[2], f[3], f[4], f[0], f[1] == "seed" ? "0" : "1", f[5], f[6], f[7]}));
    }
}

// A third-party reader, where Python has one: the header and rows as numbers.
TEST(PointsFile, PlyReadsInPython) {
    if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
    scratch_dir dir;
    writeAll(dir / "run.dla", run_file);
    ASSERT_EQ(runProgram(DLA_BINARY, {"--points", "run.ply", "run.dla"}, dir.path).status, 0);
    // The CSV loads with the standard library as docs/outputs.md shows.
    ASSERT_EQ(runProgram(DLA_BINARY, {"--points", "run.csv", "run.dla"}, dir.path).status, 0);
    writeAll(dir / "read.py",
             "import csv\n"
             "rows = list(csv.DictReader(open('run.csv', newline='')))\n"
             "xyz = [(float(r['x']), float(r['y']), float(r['z'])) for r in rows]\n"
             "parents = [int(r['first_neighbour']) for r in rows]\n"
             "lines = open('run.ply').read().splitlines()\n"
             "end = lines.index('end_header')\n"
             "count = [int(l.split()[2]) for l in lines[:end] if l.startswith('element vertex')][0]\n"
             "body = [list(map(float, l.split())) for l in lines[end + 1:]]\n"
             "assert count == len(body) == len(xyz), (count, len(body))\n"
             "assert all(b[0:3] == list(p) for b, p in zip(body, xyz))\n"
             "assert all(-1 <= q < i for i, q in enumerate(parents))\n"
             "print(count)\n");
    const auto r = runProgram("/usr/bin/env", {"python3", "read.py"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "402\n");
}

// A run stopped by a signal part way leaves complete rows, and a PLY count that matches them.
TEST(PointsFile, StoppedRunLeavesAReadableFile) {
    for (const char* name : {"busy.csv", "busy.ply"}) {
        scratch_dir dir;
        writeAll(dir / "busy.dla", "randomize 3 do 2000000 seed 0 0 0 rule 1 s 0.5 0 x outfile busy.pov");
        auto started = dla_test::startProgram(DLA_BINARY, {"--points", name, "-q", "busy.dla"}, dir.path);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto written = [&] {
            std::error_code missing;
            const auto n = fs::file_size(dir / name, missing);
            return missing ? 0 : n;
        };
        while (written() < 60000 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(started.pid, SIGTERM);
        const auto r = started.finish();
        EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
        const std::string text = readAll(dir / name);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n') << name;
        std::vector<std::string> rows;
        if (std::string(name).ends_with(".ply")) {
            const ply_file ply = readPly(text);
            ASSERT_TRUE(ply.ended);
            EXPECT_EQ(ply.count, static_cast<long>(ply.rows.size()));
            rows = ply.rows;
        } else {
            rows = splitLines(text);
            rows.erase(rows.begin());
        }
        EXPECT_GT(rows.size(), 1000u) << name;
        const char gap = std::string(name).ends_with(".ply") ? ' ' : ',';
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto f = fields(rows[i], gap);
            ASSERT_EQ(f.size(), 8u) << name << ": " << rows[i];
            EXPECT_EQ(f[gap == ',' ? 0 : 3], std::to_string(i));
        }
    }
}

// Debian's meshio, a reader the points are made for, where it is installed (scripts/test installs
// it): every file it is given holds the first rows of reference.csv, positions bit for bit, and
// the tree's lines are (first_neighbour, id) for every glider it holds; an OBJ's lines, which
// meshio passes over, are read from its text. Prints each file's particle count.
const char* const meshio_check =
    "import csv, sys\n"
    "import meshio, numpy as np\n"
    "rows = list(csv.DictReader(open(sys.argv[1], newline='')))\n"
    "xyz = np.array([[float(r[k]) for k in 'xyz'] for r in rows], dtype=np.float32)\n"
    "tree = [[int(r['first_neighbour']), int(r['id'])] for r in rows if r['kind'] == 'glider']\n"
    "for name in sys.argv[2:]:\n"
    "    m = meshio.read(name)\n"
    "    n = len(m.points)\n"
    "    assert 0 < n <= len(rows), (name, n)\n"
    "    assert (m.points.astype(np.float32) == xyz[:n]).all(), name\n"
    "    held = [t for t in tree if t[1] < n]\n"
    "    if name.endswith('.vtk'):\n"
    "        assert m.cells_dict['line'].tolist() == held, name\n"
    "        assert m.point_data['first_neighbour'].ravel().tolist() == [int(r['first_neighbour']) for r in rows[:n]]\n"
    "    if name.endswith('.obj'):\n"
    "        lines = [[int(w) - 1 for w in l.split()[1:]] for l in open(name) if l.startswith('l ')]\n"
    "        assert lines == held, name\n"
    "    if name.endswith('.ply'):\n"
    "        assert m.point_data['id'].tolist() == list(range(n)), name\n"
    "    print(name, n)\n";

// Whether Debian's meshio is there; its absence fails the test where DLA_REQUIRE_MESHIO is set (CI).
bool hasMeshio() {
    if (std::system("/usr/bin/python3 -c 'import meshio' 2>/dev/null") == 0) return true;
    if (std::getenv("DLA_REQUIRE_MESHIO") != nullptr) ADD_FAILURE() << "meshio is missing";
    return false;
}

// Lines "name count" of the check's output, as a map.
std::map<std::string, long> meshioCounts(const scratch_dir& dir, std::vector<std::string> args) {
    writeAll(dir / "check.py", meshio_check);
    args.insert(args.begin(), "check.py");
    const auto r = runProgram("/usr/bin/python3", args, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, long> counts;
    for (const std::string& line : splitLines(r.out)) {
        const auto f = fields(line, ' ');
        if (f.size() == 2) counts[f[0]] = std::stol(f[1]);
    }
    return counts;
}

// The particles of a VTK file, once every section is there with its counts matching what it
// holds and a line for each glider (seeds of them); 0 after a failed expectation.
size_t vtkParticles(const std::string& text, size_t seeds) {
    const std::vector<std::string> lines = splitLines(text);
    // POINTS n, n rows, CELLS m 3m, m rows, CELL_TYPES m, m rows, POINT_DATA n.
    EXPECT_GT(lines.size(), 5u);
    if (lines.size() <= 5) return 0;
    const auto points = fields(lines[4], ' ');
    EXPECT_EQ(points.size(), 3u) << lines[4];
    if (points.size() != 3) return 0;
    const size_t n = std::stoul(points[1]);
    EXPECT_GT(lines.size(), 5 + n);
    if (lines.size() <= 5 + n) return 0;
    const auto cells = fields(lines[5 + n], ' ');
    EXPECT_EQ(cells.size(), 3u) << lines[5 + n];
    if (cells.size() != 3) return 0;
    const size_t m = std::stoul(cells[1]);
    EXPECT_EQ(m, n - seeds);  // a line for every glider
    EXPECT_GT(lines.size(), 7 + n + 2 * m);
    if (lines.size() <= 7 + n + 2 * m) return 0;
    EXPECT_EQ(lines[6 + n + m], "CELL_TYPES " + std::to_string(m));
    EXPECT_EQ(lines[7 + n + 2 * m], "POINT_DATA " + std::to_string(n));
    EXPECT_EQ(lines.size(), 8 + n + 2 * m + 5 * (n + 2)) << "five columns of n rows, each after two header lines";
    return lines.size() == 8 + n + 2 * m + 5 * (n + 2) && m == n - seeds ? n : 0;
}

// The hidden files a whole replacement writes beside its target: none once a run has ended.
std::vector<std::string> leftBeside(const scratch_dir& dir) {
    std::vector<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".p.vtk")) hidden.push_back(name);
    }
    return hidden;
}

const char* const tree_run = "randomize 7 seed 0 0 0 seed 3 0 0 threshold 0.1 rule 1 s 0.5 0 x outfile run.pov ";

TEST(PointsFile, MeshioReadsEveryForm) {
    if (!hasMeshio()) GTEST_SKIP() << "no meshio for /usr/bin/python3 (apt-get install python3-meshio)";
    scratch_dir dir;
    writeAll(dir / "run.dla", std::string(tree_run) + "do 2000");
    for (const char* name : {"run.csv", "run.ply", "run.vtk", "run.obj"})
        ASSERT_EQ(runProgram(DLA_BINARY, {"-q", "--points", name, "run.dla"}, dir.path).status, 0) << name;
    const auto counts = meshioCounts(dir, {"run.csv", "run.ply", "run.vtk", "run.obj"});
    EXPECT_EQ(counts, (std::map<std::string, long>{{"run.ply", 2002}, {"run.vtk", 2002}, {"run.obj", 2002}}));
}

// Stopped part way by SIGTERM, each form still opens, holding the run's first rows, the VTK
// file all those it had (the signal writes it whole).
TEST(PointsFile, MeshioReadsStoppedRuns) {
    if (!hasMeshio()) GTEST_SKIP() << "no meshio for /usr/bin/python3 (apt-get install python3-meshio)";
    scratch_dir dir;
    writeAll(dir / "full.dla", std::string(tree_run) + "do 6000");
    ASSERT_EQ(runProgram(DLA_BINARY, {"-q", "--points", "full.csv", "full.dla"}, dir.path).status, 0);
    writeAll(dir / "run.dla", std::string(tree_run) + "do 1000000");
    // Stopped once the count lines say 1,300 gliders have joined: past the VTK file's whole write
    // at 1,024 rows, so that what it holds beyond that the signal wrote; well before 6,000.
    std::uintmax_t bytes = std::string("Parse complete.  Beginning construction.\n").size();
    for (int i = 1; i <= 1300; ++i) bytes += std::to_string(i).size() + 1;
    for (const char* name : {"run.ply", "run.vtk", "run.obj"}) {
        auto started = dla_test::startProgram(DLA_BINARY, {"-j", "1", "--points", name, "run.dla"}, dir.path);
        dla_test::waitForBytes(started.out_path, bytes);
        kill(started.pid, SIGTERM);
        EXPECT_EQ(started.finish().status, 128 + SIGTERM) << name;
    }
    const auto counts = meshioCounts(dir, {"full.csv", "run.ply", "run.vtk", "run.obj"});
    ASSERT_EQ(counts.size(), 3u);
    for (const auto& [name, n] : counts) EXPECT_GT(n, 1300) << name;
}

// SIGKILL cannot be held off: killed at random moments, a PLY's count may lag its rows by one,
// never lead them, and a VTK file still opens with every count matching what it holds.
TEST(PointsFile, KilledOutrightTheCountsNeverLead) {
    std::random_device entropy;
    const unsigned seed = entropy();
    std::mt19937 pick(seed);
    scratch_dir dir;
    writeAll(dir / "run.dla", std::string(tree_run) + "do 1000000");
    for (int round = 0; round < 6; ++round) {
        const std::uintmax_t bytes = std::uniform_int_distribution<std::uintmax_t>(2000, 150000)(pick);
        fs::remove(dir / "run.ply");  // the last round's, which the wait below would take for this one's
        auto started = dla_test::startProgram(DLA_BINARY, {"-q", "--points", "run.ply", "run.dla"}, dir.path);
        dla_test::waitForBytes(dir / "run.ply", bytes);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(pick)));
        kill(started.pid, SIGKILL);
        EXPECT_EQ(started.finish().status, 128 + SIGKILL);
        const ply_file ply = readPly(readAll(dir / "run.ply"));
        ASSERT_TRUE(ply.ended) << "seed " << seed;
        const long rows = static_cast<long>(ply.rows.size());
        EXPECT_TRUE(ply.count == rows || ply.count == rows - 1) << ply.count << " for " << rows << " rows; seed " << seed;
        for (const std::string& row : ply.rows) ASSERT_EQ(fields(row, ' ').size(), 8u) << row << "; seed " << seed;
        fs::copy_file(dir / "run.ply", dir / ("killed" + std::to_string(round) + ".ply"));
    }
    // A reader opens each, the one a row ahead of its count too.
    if (hasMeshio()) {
        const auto r = runProgram("/bin/sh", {"-c", "/usr/bin/python3 -c 'import meshio, sys; [meshio.read(f) for f in sys.argv[1:]]' killed*.ply"},
                                  dir.path);
        EXPECT_EQ(r.status, 0) << r.err << "; seed " << seed;
    }
    for (std::uintmax_t bytes : {std::uintmax_t{100}, std::uintmax_t{40000}}) {
        fs::remove(dir / "run.vtk");
        auto started = dla_test::startProgram(DLA_BINARY, {"-q", "--points", "run.vtk", "run.dla"}, dir.path);
        dla_test::waitForBytes(dir / "run.vtk", bytes);
        kill(started.pid, SIGKILL);
        EXPECT_EQ(started.finish().status, 128 + SIGKILL);
        EXPECT_GT(vtkParticles(readAll(dir / "run.vtk"), 2), 0u);
    }
}

// Refused before the run: status 5, one message, and no file created, truncated or changed.
TEST(PointsFile, RefusalsLeaveEveryFileAsItWas) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* outfile;
        const char* words;
    } cases[] = {
        {"NoFolder", {"--points", "missing/p.csv"}, "out.pov", "cannot write the points file \"missing/p.csv\": No such file"},
        {"Folder", {"--points", "sub.csv"}, "out.pov", "\"sub.csv\": it is a folder"},
        {"UnknownEnding", {"--points", "p.txt"}, "out.pov", "must end in .csv, .ply, .obj or .vtk"},
        {"NewlineInName", {"--points", "missing/a\nb.csv"}, "out.pov", "\"missing/a\\nb.csv\""},
        {"VariableFile", {"--points", "f.csv"}, "out.pov", "is the variable file itself"},
        {"SceneFile", {"--points", "old.csv"}, "old.csv", "is the scene file too"},
        {"NewSceneFile", {"--points", "new.ply"}, "new.ply", "is the scene file too"},
        {"PlyOnAPipe", {"--points", "pipe.ply"}, "out.pov", "not a plain file"},
        {"VtkOnAPipe", {"--points", "pipe.vtk"}, "out.pov", "not a plain file"},
        // The scene cannot be opened: the points file, opened first, is left as it was.
        {"SceneRefused", {"--points", "old.csv"}, "missing/out.pov", "cannot write the scene file"},
        {"SceneRefusedNewPoints", {"--points", "new.csv"}, "missing/out.pov", "cannot write the scene file"},
        {"StatsNoFolder", {"--points", "new.csv", "--stats=missing/s.json"}, "out.pov", "statistics file \"missing/s.json\""},
        {"StatsIsPoints", {"--points", "old.csv", "--stats=old.csv"}, "out.pov", "is also the points file"},
        {"StatsIsScene", {"--stats=old.csv"}, "old.csv", "is also the scene file"},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        const std::string varfile = std::string("seed 0 0 0 do 5 outfile ") + c.outfile;
        writeAll(dir / "f.dla", varfile);
        writeAll(dir / "f.csv", varfile);
        writeAll(dir / "old.csv", "kept\n");
        fs::create_directory(dir / "sub.csv");
        ASSERT_EQ(mkfifo((dir / "pipe.ply").c_str(), 0600), 0);
        fs::create_symlink("pipe.ply", dir / "pipe.vtk");
        // A reader, so that the program's open of the pipe does not wait for one.
        const int reader = ::open((dir / "pipe.ply").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        std::vector<std::string> args = c.args;
        args.push_back(std::string(c.name) == "VariableFile" ? "f.csv" : "f.dla");
        // The variable file named f.csv: the points file is the file being read.
        if (std::string(c.name) == "VariableFile") writeAll(dir / "f.csv", varfile);
        const auto r = runProgram(DLA_BINARY, args, dir.path);
        EXPECT_EQ(r.status, 5) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.rfind("dla: ", 0), 0u) << c.name;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": " << r.err;
        EXPECT_EQ(readAll(dir / "old.csv"), "kept\n") << c.name;
        EXPECT_EQ(readAll(dir / "f.csv"), varfile) << c.name;
        EXPECT_FALSE(fs::exists(dir / "new.csv")) << c.name;
        EXPECT_FALSE(fs::exists(dir / "new.ply")) << c.name;
        EXPECT_FALSE(fs::exists(dir / "out.pov")) << c.name;
        EXPECT_FALSE(fs::exists(dir / "s.json")) << c.name;
        ::close(reader);
    }
}

// A write that fails (a full device) stops the run with status 6 and its own message.
TEST(PointsFile, WriteFailureStopsTheRun) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    for (const char* option : {"--points=full.csv", "--stats=full.csv"}) {
        scratch_dir dir;
        fs::create_symlink("/dev/full", dir / "full.csv");
        writeAll(dir / "f.dla", "seed 0 0 0 do 5 outfile out.pov rule 1 s 0.5 0 x");
        const auto r = runProgram(DLA_BINARY, {option, "f.dla"}, dir.path);
        EXPECT_EQ(r.status, 6) << option << ": " << r.err;
        const std::string what = std::string(option).starts_with("--points") ? "points" : "statistics";
        EXPECT_NE(r.err.find("dla: writing the " + what + " file \"full.csv\" failed: No space left"), std::string::npos)
            << r.err;
    }
}

// A full disk at a doubling's rewrite (a file size limit) leaves the whole file of the doubling
// before, which opens, and no file beside it; the run stops with status 6.
TEST(PointsFile, VtkSurvivesAFullDiskAtARewrite) {
    scratch_dir dir;
    // No rule: the scene stays small, the points file alone meets the limit.
    writeAll(dir / "norule.dla", "randomize 3 seed 0 0 0 do 20000 outfile out.pov");
    dla_test::run_options limits;
    limits.file_size_limit = 100 * 1024;
    const auto r = runProgram(DLA_BINARY, {"-j", "2", "-q", "norule.dla", "--points", "p.vtk"}, dir.path, limits);
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_NE(r.err.find("writing the points file \"p.vtk\" failed: File too large; the file is as it was before"),
              std::string::npos) << r.err;
    const std::string text = readAll(dir / "p.vtk");
    EXPECT_LE(text.size(), 100u * 1024);
    EXPECT_EQ(vtkParticles(text, 1), 1024u) << "the file of the doubling at 1,024 rows";
    EXPECT_EQ(leftBeside(dir), std::vector<std::string>{});
    if (hasMeshio()) {
        const auto m = runProgram("/usr/bin/python3", {"-c", "import meshio; print(len(meshio.read('p.vtk').points))"}, dir.path);
        EXPECT_EQ(m.status, 0) << m.err;
        EXPECT_EQ(m.out, "1024\n");
    }
}

// SIGKILL halfway through the rewrite at 2,048 rows, held there by the test's hook: the file is
// still the whole one of 1,024 rows. The rewrites are the seeds', 1,024's, and 2,048's: the third.
TEST(PointsFile, VtkSurvivesSigkillInsideARewrite) {
    scratch_dir dir;
    writeAll(dir / "run.dla", std::string(tree_run) + "do 5000");
    const fs::path pipe = dir / ".rewrite";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ::setenv("DLA_TEST_HOLD_IN_REWRITE", ("3:" + pipe.string()).c_str(), 1);
    auto started = dla_test::startProgram(DLA_BINARY, {"-q", "-j", "2", "--points", "p.vtk", "run.dla"}, dir.path);
    ::unsetenv("DLA_TEST_HOLD_IN_REWRITE");
    // Opens once the run, inside the rewrite, opens the pipe to read.
    int held = -1;
    const auto running = [&] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((held = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < deadline && running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(held, 0) << "the run never held inside its third rewrite";
    kill(started.pid, SIGKILL);
    ::close(held);
    EXPECT_EQ(started.finish().status, 128 + SIGKILL);
    EXPECT_EQ(vtkParticles(readAll(dir / "p.vtk"), 2), 1024u);
    if (hasMeshio()) {
        const auto m = runProgram("/usr/bin/python3", {"-c", "import meshio; print(len(meshio.read('p.vtk').points))"}, dir.path);
        EXPECT_EQ(m.status, 0) << m.err;
        EXPECT_EQ(m.out, "1024\n");
    }
}

}  // namespace
}  // namespace dla
