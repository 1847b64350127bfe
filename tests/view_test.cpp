// The page file of --view: its records, its setup, and whole runs that write it. The page in a
// browser is tested by viewer/test/browser.test.mjs.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"
#include "view.h"
#include "view_bundle.h"

namespace dla {
namespace {

using dla_test::readAll;
using dla_test::runProgram;
using dla_test::scratch_dir;
using dla_test::splitLines;
using dla_test::writeAll;

// Bytes worked out by hand: 1.0f is 00 00 80 3f, -2.0f 00 00 00 c0, 0.5f 00 00 00 3f, then
// the count 03 00 and the kind 01, five groups of three bytes in base64.
TEST(ViewRecord, FifteenBytesAsTwentyBase64Characters) {
    struct row {
        particle p;
        int32_t neighbours;
        bool seed;
        const char* expected;
    };
    const row rows[] = {
        {{1.0f, -2.0f, 0.5f}, 3, false, "AACAPwAAAMAAAAA/AwAB"},
        {{0.0f, 0.0f, 0.0f}, 0, true, "AAAAAAAAAAAAAAAAAAAA"},
        // -0 keeps its sign, the smallest subnormal and the largest float their bits, and a
        // count beyond a uint16 is held at 65535.
        {{-0.0f, 1e-45f, 3.4028235e38f}, 70000, false, "AAAAgAEAAAD//39///8B"},
    };
    for (const row& r : rows) {
        std::string out = "x";
        appendRecord(out, r.p, r.neighbours, r.seed);
        EXPECT_EQ(out, std::string("x") + r.expected);
    }
}

TEST(ViewBackground, PlainColoursAndTheRest) {
    struct row {
        const char* style;
        bool plain;
        float r, g, b;
    };
    const row rows[] = {
        {"color rgb<0.05,0.07,0.12>", true, 0.05f, 0.07f, 0.12f},
        {"colour rgb < 1 , 0.5 , 0 >", true, 1, 0.5f, 0},
        {"rgb<0.2,0.3,0.4>", true, 0.2f, 0.3f, 0.4f},
        {"color White", true, 1, 1, 1},
        {"COLOR blue", true, 0, 0, 1},
        {"color Gray35", true, 0.35f, 0.35f, 0.35f},
        {"color Grey05", true, 0.05f, 0.05f, 0.05f},
        {"color Gray33", false, 0, 0, 0},
        {"color Gray00", false, 0, 0, 0},
        {"White", false, 0, 0, 0},
        {"color rgb<1,1>", false, 0, 0, 0},
        {"color rgb<1,1,1> filter 0.5", false, 0, 0, 0},
        {"color rgbf<1,1,1,0.5>", false, 0, 0, 0},
        {"pigment{checker}", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const row& r : rows) {
        float rgb[3] = {-1, -1, -1};
        ASSERT_EQ(plainColour(r.style, rgb), r.plain) << r.style;
        if (!r.plain) continue;
        EXPECT_FLOAT_EQ(rgb[0], r.r) << r.style;
        EXPECT_FLOAT_EQ(rgb[1], r.g) << r.style;
        EXPECT_FLOAT_EQ(rgb[2], r.b) << r.style;
    }
}

// The setup is JSON inside a script element: a name cannot end the element or the string.
TEST(ViewPage, SetupAsJsonThatCannotEndItsElement) {
    view_setup setup;
    setup.scene = "a</script>\"b\\\n.pov";
    setup.varfile = "run.dla";
    setup.planned = 401;
    setup.camera = {1, 6, -21};
    setup.focus = {-0.4f, -1, 1};
    setup.light = {10, 30, -40};
    setup.background = "pigment{checker}";
    const std::string head = pageHead(setup, "SCRIPT", "HASH");
    EXPECT_NE(head.find("<script type=\"application/json\" id=\"dla-run\">"
                        "{\"scene\":\"a\\u003c/script>\\\"b\\\\\\u000a.pov\",\"varfile\":\"run.dla\",\"planned\":401,"
                        "\"camera\":[1,6,-21],\"focus\":[-0.4,-1,1],\"light\":[10,30,-40],\"background\":null,"
                        "\"backgroundStyle\":\"pigment{checker}\",\"plain\":null,\"model\":\"exact\"}</script>\n"
                        "<script type=\"module\">SCRIPT</script>\n"),
              std::string::npos)
        << head;
    EXPECT_TRUE(head.starts_with("<!DOCTYPE html>\n"));
    EXPECT_TRUE(head.ends_with("<script type=\"text/x-dla-particles\" id=\"dla-particles\">"));
    setup.background = "color rgb<0.25,0.5,1>";
    EXPECT_NE(pageHead(setup, "", "").find("\"background\":[0.25,0.5,1],"), std::string::npos);
    setup.sphere_style = "texture{pigment{color rgb<0.95,0.5,0.25>}finish{ambient 0.3}}";
    EXPECT_NE(pageHead(setup, "", "").find(",\"plain\":[0.95,0.5,0.25],"), std::string::npos);
}

// The plain colour of a rule's style: its pigment's, where that is a plain colour.
TEST(ViewPage, TheColourOfARulesPigment) {
    const struct {
        const char* style;
        bool plain;
        float r, g, b;
    } rows[] = {
        {"pigment{color Red}", true, 1, 0, 0},
        {"texture{pigment{color rgb<1,0.5,0.15>}finish{ambient 0.3 diffuse 0.8}}", true, 1, 0.5f, 0.15f},
        {"pigment { color rgb <0.2, 0.3, 0.4> }", true, 0.2f, 0.3f, 0.4f},
        {"color Blue", true, 0, 0, 1},
        {"pigment{checker color Red color White}", false, 0, 0, 0},
        {"texture{T_Stone1}", false, 0, 0, 0},
        {"pigment{color Red", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& r : rows) {
        float rgb[3] = {-1, -1, -1};
        ASSERT_EQ(pigmentColour(r.style, rgb), r.plain) << r.style;
        if (!r.plain) continue;
        EXPECT_FLOAT_EQ(rgb[0], r.r) << r.style;
        EXPECT_FLOAT_EQ(rgb[1], r.g) << r.style;
        EXPECT_FLOAT_EQ(rgb[2], r.b) << r.style;
    }
}

struct page_parts {
    std::string records;  // the particles' text
    bool finished = false;
};

page_parts partsOf(const std::string& page) {
    const std::string open = "id=\"dla-particles\">";
    const size_t from = page.find(open);
    if (from == std::string::npos) return {};
    const size_t start = from + open.size();
    const size_t end = page.find("</script>", start);
    page_parts parts;
    parts.records = page.substr(start, end == std::string::npos ? std::string::npos : end - start);
    parts.finished = end != std::string::npos && page.ends_with("</html>\n");
    return parts;
}

// The records a page must hold for a CSV points file's rows.
std::string recordsFor(const std::string& csv) {
    std::string out;
    std::vector<std::string> lines = splitLines(csv);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> f;
        size_t from = 0;
        for (size_t comma; (comma = lines[i].find(',', from)) != std::string::npos; from = comma + 1)
            f.push_back(lines[i].substr(from, comma - from));
        f.push_back(lines[i].substr(from));
        const particle p(std::strtof(f[2].c_str(), nullptr), std::strtof(f[3].c_str(), nullptr),
                         std::strtof(f[4].c_str(), nullptr));
        appendRecord(out, p, std::atoi(f[5].c_str()), f[1] == "seed");
    }
    return out;
}

const char* const run_file =
    "randomize 5 do 300 seed 0 0 0 seed 4 0 0 minadja 1 maxadja 2 threshold 0.2 rule 1 s 0.5 0 x outfile run.pov";

// The page's policy lets run only the script whose hash it names, the page's own; no inline
// script by its place alone.
TEST(ViewPage, PolicyRunsTheOneScriptByItsHash) {
    const std::string head = pageHead(view_setup{}, "let a = 1;", "xY6QKfH9PRsQnLz56nj6MBwiK5oHg+im1Jkpdp1x/Ck=");
    EXPECT_NE(head.find("script-src 'sha256-xY6QKfH9PRsQnLz56nj6MBwiK5oHg+im1Jkpdp1x/Ck='; "), std::string::npos) << head;
    EXPECT_EQ(head.find("script-src 'unsafe-inline'"), std::string::npos) << head;
    EXPECT_NE(head.find("<script type=\"module\">let a = 1;</script>"), std::string::npos) << head;
}

// The hash the bundler worked out is the script's own: Python's hashlib gives the same for the
// bytes of the page's one module script.
TEST(ViewRun, ThePolicysHashIsThatOfThePagesScript) {
    if (viewBundle().script.empty()) GTEST_SKIP() << "built without the page's script: " << viewBundle().missing;
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 to check the hash with";
    scratch_dir dir;
    writeAll(dir / "run.dla", run_file);
    ASSERT_EQ(runProgram(DLA_BINARY, {"-q", "--view", "run.html", "run.dla"}, dir.path).status, 0);
    const auto r = runProgram("/usr/bin/python3",
                              {"-c",
                               "import base64, hashlib, re, sys\n"
                               "page = open(sys.argv[1], encoding='ascii').read()\n"
                               "named = re.search(r\"script-src 'sha256-([^']*)'\", page).group(1)\n"
                               "script = re.search(r'<script type=\"module\">(.*?)</script>', page, re.S).group(1)\n"
                               "print(named == base64.b64encode(hashlib.sha256(script.encode('ascii')).digest()).decode(), named)",
                               "run.html"},
                              dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("True ")) << r.out;
}

// The page holds every particle of the points file, in its order, and ends as a page; the scene
// and the count lines are those of a run without it.
TEST(ViewRun, HoldsThePointsFilesParticlesAndLeavesTheSceneAlone) {
    if (viewBundle().script.empty()) GTEST_SKIP() << "built without the page's script: " << viewBundle().missing;
    scratch_dir dir;
    writeAll(dir / "run.dla", run_file);
    const auto plain = runProgram(DLA_BINARY, {"run.dla"}, dir.path);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string scene = readAll(dir / "run.pov");
    const auto r = runProgram(DLA_BINARY, {"--view", "run.html", "--points", "run.csv", "run.dla"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readAll(dir / "run.pov"), scene);

    const std::string page = readAll(dir / "run.html");
    const page_parts parts = partsOf(page);
    EXPECT_TRUE(parts.finished);
    EXPECT_EQ(parts.records.size(), 302u * 20);
    EXPECT_EQ(parts.records, recordsFor(readAll(dir / "run.csv")));
    EXPECT_NE(page.find(std::string(viewBundle().script)), std::string::npos);
    EXPECT_NE(page.find("\"planned\":302,"), std::string::npos);
    EXPECT_TRUE(page.ends_with("</script>\n<script type=\"application/json\" id=\"dla-end\">{\"particles\":302}</script>\n"
                               "</body>\n</html>\n"));

    // On one thread the page is the same, byte for byte.
    ASSERT_EQ(runProgram(DLA_BINARY, {"-j", "1", "--view", "one.html", "run.dla"}, dir.path).status, 0);
    EXPECT_EQ(readAll(dir / "one.html"), page);
}

// A run stopped part way leaves a page of whole records that is not marked finished: the
// browser closes the open element and shows what was made.
TEST(ViewRun, StoppedRunLeavesWholeRecords) {
    if (viewBundle().script.empty()) GTEST_SKIP() << "built without the page's script: " << viewBundle().missing;
    scratch_dir dir;
    writeAll(dir / "busy.dla", "randomize 3 do 2000000 seed 0 0 0 rule 1 s 0.5 0 x outfile busy.pov");
    auto started = dla_test::startProgram(DLA_BINARY, {"--view", "busy.html", "-q", "busy.dla"}, dir.path);
    dla_test::waitForBytes(dir / "busy.html", viewBundle().script.size() + 40000);
    kill(started.pid, SIGTERM);
    const auto r = started.finish();
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    const page_parts parts = partsOf(readAll(dir / "busy.html"));
    EXPECT_FALSE(parts.finished);
    EXPECT_GT(parts.records.size(), 1000u);
    EXPECT_EQ(parts.records.size() % 20, 0u);
    EXPECT_EQ(parts.records.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
              std::string::npos);
}

// A page that cannot be written (here: past the file size limit, like a full disk) fails the run
// with status 6 and says which file.
TEST(ViewRun, AFailedWriteEndsTheRun) {
    if (viewBundle().script.empty()) GTEST_SKIP() << "built without the page's script: " << viewBundle().missing;
    scratch_dir dir;
    writeAll(dir / "run.dla", run_file);
    dla_test::run_options limited;
    limited.file_size_limit = 100000;  // less than the page's script
    const auto r = runProgram(DLA_BINARY, {"-q", "--view", "run.html", "run.dla"}, dir.path, limited);
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_TRUE(r.err.starts_with("dla: writing the page file \"run.html\" failed: ")) << r.err;
    EXPECT_EQ(splitLines(r.err).size(), 1u) << r.err;
}

TEST(ViewRun, RefusedBeforeTheRunStarts) {
    const bool built = !viewBundle().script.empty();
    struct row {
        std::vector<std::string> args;
        int status;
        const char* message;  // what stderr must hold
    };
    const std::vector<row> rows = {
        {{"--view"}, 2, "dla: the option --view needs a value; usage:"},
        {{"--view="}, 2, "dla: the option --view needs a file name; usage:"},
        {{"--view", "page.txt"}, 5,
         built ? "dla: the page file \"page.txt\" must end in .html, so that a browser opens it as a page\n"
               : "dla: --view cannot write \"page.txt\": this dla was built without the page's script, since "},
        {{"--view", "run.pov"}, 5, built ? "dla: the page file \"run.pov\" must end in .html" : "built without"},
        {{"--view", "same.html", "--points", "same.html"}, 5,
         built ? "the points file \"same.html\" must end in .csv, .ply, .obj or .vtk" : "built without"},
        {{"--view", "no/such/folder/run.html"}, 5,
         built ? "dla: cannot write the page file \"no/such/folder/run.html\": No such file or directory;"
               : "built without"},
    };
    for (const row& r : rows) {
        scratch_dir dir;
        writeAll(dir / "run.dla", run_file);
        std::vector<std::string> args = r.args;
        if (args.size() > 1 || args[0] != "--view") args.push_back("run.dla");  // a last --view has no value
        const auto result = runProgram(DLA_BINARY, args, dir.path);
        EXPECT_EQ(result.status, r.status) << r.args[0] << ": " << result.err;
        EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
        EXPECT_EQ(splitLines(result.err).size(), 1u) << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "run.pov")) << result.err;
    }
}

}  // namespace
}  // namespace dla
