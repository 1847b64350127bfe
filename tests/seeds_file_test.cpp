// Seeds from a file of points: the keywords each format gives, the rows it refuses by line, and
// through the built program, --seeds against the same keywords written at the variable file's end.
#include "seeds_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "varfile.h"

namespace {

namespace fs = std::filesystem;
using dla::seeds_format;
using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::writeAll;

// The same three points, each format writing them as a user's tool would.
const std::string three_seeds = "seed 0 0 0\nseed 2.5 0 0\nseed -1 1e0 0.5\n";
struct written_points {
    const char* name;
    seeds_format format;
    std::string bytes;
};
const std::vector<written_points>& threePointFiles() {
    static const std::vector<written_points> files = {
        {"Csv", seeds_format::csv, "x,y,z\n0,0,0\n2.5,0,0\n-1,1e0,0.5\n"},
        {"CsvOfManyColumnsQuotedWithCrlf", seeds_format::csv,
         "\"id\",\"Z\",\"y\",\"X\"\r\n7,0,0,0\r\n8, 0 ,0,2.5\r\n\r\n9,\"0.5\",1e0,-1\r\n"},
        {"CsvWithoutHeader", seeds_format::csv, "0,0,0\n2.5,0,0\n-1,1e0,0.5\n"},
        {"Ply", seeds_format::ply,
         "ply\nformat ascii 1.0\ncomment made by hand\nelement vertex 3\nproperty float x\nproperty float y\n"
         "property float z\nproperty uchar red\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 0 255\n2.5 0 0 0\n-1 1e0 0.5 7\n3 0 1 2\n"},
        {"PlyWithAnElementBefore", seeds_format::ply,
         "ply\nformat ascii 1.0\nelement camera 1\nproperty float view\nelement vertex 3\nproperty float z\n"
         "property float y\nproperty float x\nend_header\n1\n0 0 0\n0 0 2.5\n0.5 1e0 -1\n"},
        {"Obj", seeds_format::obj, "# a mesh\no ring\nv 0 0 0\nvn 0 0 1\nv 2.5 0 0 1.0\nv -1 1e0 0.5\nf 1 2 3\nl 1 2\n"},
        {"Plain", seeds_format::plain, "# x y z\n0 0 0\n\n  2.5\t0 0\n-1 1e0 0.5\n"},
    };
    return files;
}

TEST(SeedsFile, EachFormatGivesTheKeywordsOfItsPoints) {
    for (const written_points& f : threePointFiles()) {
        std::string keywords;
        dla::seeds_refusal refusal;
        EXPECT_TRUE(dla::seedKeywords(f.bytes, f.format, keywords, refusal)) << f.name << ": " << refusal.why;
        EXPECT_EQ(keywords, three_seeds) << f.name;
    }
    EXPECT_EQ(dla::seedsFormatFor("a.CSV"), seeds_format::csv);
    EXPECT_EQ(dla::seedsFormatFor("a.ply"), seeds_format::ply);
    EXPECT_EQ(dla::seedsFormatFor("mesh.Obj"), seeds_format::obj);
    EXPECT_EQ(dla::seedsFormatFor("ring.xyz"), seeds_format::plain);
}

TEST(SeedsFile, RefusesTheFirstBadRowByItsLine) {
    struct bad_file {
        seeds_format format;
        std::string bytes;
        int line;
        std::string why;
    };
    const std::vector<bad_file> cases = {
        {seeds_format::csv, "x,y,z\n1,2,3\n1,abc,3\n", 3,
         "\"abc\" is not a number; give x, y and z as numbers, as in 1.5 or -2e3"},
        // The variable file would read 1.5 and stop at "abc": a value is taken only whole.
        {seeds_format::csv, "x,y,z\n1.5abc,2,3\n", 2, "\"1.5abc\" is not a number; give x, y and z as numbers, as in 1.5 or -2e3"},
        {seeds_format::csv, "x,y,z\n1,,3\n", 2, "an empty value is not a number; give x, y and z as numbers, as in 1.5 or -2e3"},
        {seeds_format::csv, "x,y,z\n\n1,2\n", 3, "the row has 2 fields, too few for the columns x, y and z; give each row every column"},
        {seeds_format::csv, "a,b,c\n1,2,3\n", 1,
         "the header \"a,b,c\" names no columns x, y and z; name them so in the first line, or give three numbers a row"},
        {seeds_format::csv, "x,y,z\n1,2,1e39\n", 2, "\"1e39\" lies beyond the range of a float (about 3.4e38); give a smaller number"},
        {seeds_format::csv, "x,y,z\n", 0, "the seeds file holds no point; give a row for each seed after the header"},
        {seeds_format::plain, "0 0 0\n1 2\n", 2, "the line has 2 words; give each seed as a line \"x y z\""},
        {seeds_format::plain, "0 0 0\n1 2 3 4\n", 2, "the line has 4 words; give each seed as a line \"x y z\""},
        {seeds_format::plain, "# nothing\n\n", 0, "the seeds file holds no point; give each seed as a line \"x y z\""},
        {seeds_format::obj, "v 1 2 3\nv 1 2\n", 2, "the vertex has 2 values; give x, y and z"},
        {seeds_format::obj, "v 1 2 3\nv 1 two 3\n", 2, "\"two\" is not a number; give x, y and z as numbers, as in 1.5 or -2e3"},
        {seeds_format::ply, "ply\nformat binary_little_endian 1.0\nelement vertex 1\nend_header\n", 2,
         "the PLY file is \"binary_little_endian\"; dla reads ASCII PLY (format ascii 1.0): save it as ASCII"},
        {seeds_format::ply, "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
                            "end_header\n1 2 3\n",
         0, "the file ends after 1 of the 2 vertices its header counts; give a whole PLY file"},
        {seeds_format::ply, "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
                            "end_header\n1 2\n",
         8, "the vertex has 2 values, but the header gives it 3 properties"},
        {seeds_format::ply, "x y z\n1 2 3\n", 1,
         "a PLY file begins with the line \"ply\"; give an ASCII PLY file, or a name that does not end in .ply for plain"
         " \"x y z\" lines"},
    };
    for (const bad_file& c : cases) {
        std::string keywords;
        dla::seeds_refusal refusal;
        EXPECT_FALSE(dla::seedKeywords(c.bytes, c.format, keywords, refusal)) << c.bytes;
        EXPECT_EQ(refusal.line, c.line) << c.bytes;
        EXPECT_EQ(refusal.why, c.why) << c.bytes;
    }
}

// Random files of rows of numbers, now and then a wrong value, a wrong count of them or a stray
// byte, in each format: every one is read or refused at a line it has, and what is read is seed
// keywords the variable file reads whole.
TEST(SeedsFile, RandomFilesAreReadOrRefusedAtALineTheyHave) {
    const std::vector<std::string> values = {"0", "1.5", "-2", "3e1", ".5", "-0", "7.", "2E-3", "1e39", "abc", "", "1.5x", "+1"};
    const std::string strays = "\r\n #,\"v.e-";
    uint32_t state = 12345;
    auto next = [&](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    int read = 0, refused = 0;
    for (int i = 0; i < 3000; ++i) {
        const auto format = static_cast<seeds_format>(i % 4);
        const int rows = 1 + static_cast<int>(next(4));
        std::string bytes = format == seeds_format::csv ? "x,y,z\n"
                            : format == seeds_format::ply
                                ? "ply\nformat ascii 1.0\nelement vertex " + std::to_string(rows) +
                                      "\nproperty float x\nproperty float y\nproperty float z\nend_header\n"
                                : "";
        for (int r = 0; r < rows; ++r) {
            if (format == seeds_format::obj) bytes += "v ";
            const int count = next(10) == 0 ? static_cast<int>(next(5)) : 3;
            for (int v = 0; v < count; ++v) {
                if (v > 0) bytes += format == seeds_format::csv ? "," : " ";
                bytes += values[next(10) == 0 ? next(static_cast<uint32_t>(values.size())) : next(8)];
            }
            if (next(20) == 0) bytes += strays[next(static_cast<uint32_t>(strays.size()))];
            bytes += "\n";
        }
        std::string keywords;
        dla::seeds_refusal refusal;
        const long lines = 1 + static_cast<long>(std::count(bytes.begin(), bytes.end(), '\n'));
        if (!dla::seedKeywords(bytes, format, keywords, refusal)) {
            ++refused;
            EXPECT_GE(refusal.line, 0) << bytes;
            EXPECT_LE(refusal.line, lines) << bytes;
            EXPECT_FALSE(refusal.why.empty()) << bytes;
            continue;
        }
        ++read;
        dla::settings s;
        dla::LList<dla::drawrule> rules;
        dla::LList<dla::particle> seeds;
        const dla::parse_report report = dla::parseVariables(keywords, s, rules, seeds);
        EXPECT_EQ(report.stop, dla::parse_report::stop_kind::end_of_input) << bytes;
        EXPECT_EQ(report.error, dla::parse_report::error_kind::none) << bytes;
        EXPECT_EQ(static_cast<long>(seeds.size), static_cast<long>(std::count(keywords.begin(), keywords.end(), '\n')))
            << bytes;
    }
    // Both ways taken often enough to mean something.
    EXPECT_GT(read, 500);
    EXPECT_GT(refused, 500);
}

// A variable file without seeds: every seed of the runs below comes from --seeds or the
// keywords written after it.
const std::string base = "randomize 7\ndo 150\noutfile out.pov\nrule 1 s 0.5 0 pigment{color_Red}\n"
                         "rule 1 c 0.2 0 1 pigment{color_Blue}\n";

// The scene and points of a run of dla, as one text, for comparing two runs whole.
std::string outputsOf(const fs::path& dir, const std::vector<std::string>& args) {
    fs::remove(dir / "out.pov");
    fs::remove(dir / "out.csv");
    std::vector<std::string> all = {"--points", "out.csv"};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = runProgram(DLA_BINARY, all, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out + "\n--scene--\n" + readAll(dir / "out.pov") + "\n--points--\n" + readAll(dir / "out.csv");
}

TEST(SeedsProgram, GrowsAsTheSameKeywordsAtTheEndOfTheVariableFile) {
    scratch_dir dir;
    writeAll(dir / "base.dla", base);
    writeAll(dir / "appended.dla", base + three_seeds);
    const std::string expected = outputsOf(dir.path, {"appended.dla"});
    for (const written_points& f : threePointFiles()) {
        const std::string name = std::string(f.name) +
                                 (f.format == seeds_format::csv   ? ".csv"
                                  : f.format == seeds_format::ply ? ".ply"
                                  : f.format == seeds_format::obj ? ".obj"
                                                                  : ".xyz");
        writeAll(dir / name, f.bytes);
        EXPECT_EQ(outputsOf(dir.path, {"--seeds", name, "base.dla"}), expected) << f.name;
    }
    // Two files add their seeds in the command line's order, after the file's, with --set's among them.
    writeAll(dir / "first.xyz", "0 0 0\n2.5 0 0\n");
    writeAll(dir / "last.xyz", "-1 1e0 0.5\n");
    writeAll(dir / "own.dla", base + "seed 0 0 0\n");
    EXPECT_EQ(outputsOf(dir.path, {"--seeds=first.xyz", "--seeds", "last.xyz", "base.dla"}), expected);
    EXPECT_EQ(outputsOf(dir.path, {"own.dla", "--set", "seed 2.5 0 0", "--seeds", "last.xyz"}), expected);
}

// The particles of one run, from its --points file in either form, seed the next one as the
// same keywords would.
TEST(SeedsProgram, TakesTheClusterOfAnotherRunFromItsPointsFile) {
    scratch_dir dir;
    writeAll(dir / "first.dla", "randomize 3\ndo 40\nseed 0 0 0\noutfile first.pov\nrule 1 s 0.5 0 x\n");
    for (const char* points : {"first.csv", "first.ply", "first.obj"})
        ASSERT_EQ(runProgram(DLA_BINARY, {"-q", "--points", points, "first.dla"}, dir.path).status, 0);
    // The keywords by hand from the CSV's x, y and z columns.
    std::string keywords;
    std::istringstream rows(readAll(dir / "first.csv"));
    std::string row;
    std::getline(rows, row);
    int rows_read = 0;
    while (std::getline(rows, row)) {
        std::vector<std::string> f;
        std::istringstream fields(row);
        for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
        keywords += "seed " + f[2] + " " + f[3] + " " + f[4] + "\n";
        ++rows_read;
    }
    ASSERT_EQ(rows_read, 41);
    writeAll(dir / "base.dla", base);
    writeAll(dir / "appended.dla", base + keywords);
    const std::string expected = outputsOf(dir.path, {"appended.dla"});
    for (const char* points : {"first.csv", "first.ply", "first.obj"})
        EXPECT_EQ(outputsOf(dir.path, {"--seeds", points, "base.dla"}), expected) << points;
}

TEST(SeedsProgram, RefusalsNameTheFileAndLineAndWriteNothing) {
    struct refused_run {
        std::string seeds;  // s.csv's contents; none for a file that is not there
        bool exists;
        int status;
        std::string err;
    };
    const std::vector<refused_run> cases = {
        {"x,y,z\n0,0,0\n3,abc,0\n", true, 3,
         "dla: s.csv:3: \"abc\" is not a number; give x, y and z as numbers, as in 1.5 or -2e3\n"},
        {"", false, 2, "dla: cannot read the seeds file \"s.csv\": No such file or directory; check the name\n"},
        // Read whole, the seeds meet the growth check as any others: these lie beyond every glider's reach.
        {"x,y,z\n100,0,0\n0,-100,0\n", true, 4,
         "dla: base.dla: every seed particle lies farther than 5.05 from the origin, beyond the gliders' reach, so no"
         " glider can ever join; move a seed nearer the origin or raise releaseoffset\n"},
    };
    for (const refused_run& c : cases) {
        scratch_dir dir;
        writeAll(dir / "base.dla", base);
        if (c.exists) writeAll(dir / "s.csv", c.seeds);
        const auto r = runProgram(DLA_BINARY, {"-q", "--seeds", "s.csv", "base.dla"}, dir.path);
        EXPECT_EQ(r.status, c.status) << c.seeds;
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(dir / "out.pov")) << c.seeds;
    }
    // A file of more than the variable file's 256 MiB is refused unread past it: here an endless one.
    scratch_dir dir;
    writeAll(dir / "base.dla", base);
    const auto r = runProgram(DLA_BINARY, {"-q", "--seeds", "/dev/zero", "base.dla"}, dir.path);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "dla: /dev/zero: the seeds file holds more than 256 MiB, the most dla reads, as for a variable"
                     " file; give fewer points\n");
}

}  // namespace
