// Every runnable command of the docs, run as a reader would run it: each fenced block whose info
// string is `sh test` in README.md, ARCHITECTURE.md, CONTRIBUTING.md and docs/*.md runs with the
// installed commands first on PATH, in an empty scratch folder, one folder a page and its blocks
// in order; "/usr/local" in a block stands for the scratch prefix the build is installed into, so
// that a block copying the installed examples copies these. Each must exit 0, and an `output`
// block right after it must match what it printed (standard output and error together), a line
// "..." standing for any lines and "..." in a line for any text. Each `python` block runs the same
// way as a script of its own, with the installed package on PYTHONPATH and a time bound. A first
// line `# needs: ...` names what the block needs (povray, python3, meshio, distributed, view: a
// build with the page of --view); without it the block is skipped with a note. CONTRIBUTING.md
// tells the same to writers of the docs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "render_check.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dla_test::readAll;
using dla_test::scratch_dir;
using dla_test::splitLines;
using dla_test::writeAll;

const fs::path source_dir = DLA_SOURCE_DIR;

struct doc_block {
    int line = 0;  // where the block's fence is, counting from 1
    std::string script;
    bool python = false;  // a Python script, not a shell one
    bool has_output = false;
    std::string output;
};

// The runnable blocks of a markdown text, each with the output block that follows it, if any.
std::vector<doc_block> runnableBlocks(const std::string& text) {
    const std::vector<std::string> lines = splitLines(text);
    std::vector<doc_block> blocks;
    bool last_was_runnable = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("```", 0) != 0) {
            if (!lines[i].empty()) last_was_runnable = false;
            continue;
        }
        const std::string info = lines[i].substr(3);
        std::string body;
        size_t end = i + 1;
        for (; end < lines.size() && lines[end].rfind("```", 0) != 0; ++end) body += lines[end] + "\n";
        if (info == "sh test" || info == "python") {
            blocks.push_back({static_cast<int>(i) + 1, body, info == "python", false, ""});
            last_was_runnable = true;
        } else {
            if (info == "output" && last_was_runnable) {
                blocks.back().has_output = true;
                blocks.back().output = body;
            }
            last_was_runnable = false;
        }
        i = end;
    }
    return blocks;
}

// Whether text matches pattern, in which "..." stands for any text.
bool lineMatches(const std::string& pattern, const std::string& text) {
    std::vector<std::string> pieces;
    for (size_t from = 0;;) {
        const size_t at = pattern.find("...", from);
        pieces.push_back(pattern.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 3;
    }
    if (pieces.size() == 1) return pattern == text;
    if (text.rfind(pieces.front(), 0) != 0) return false;
    size_t at = pieces.front().size();
    for (size_t i = 1; i + 1 < pieces.size(); ++i) {
        at = text.find(pieces[i], at);
        if (at == std::string::npos) return false;
        at += pieces[i].size();
    }
    return text.size() >= at + pieces.back().size() &&
           text.compare(text.size() - pieces.back().size(), pieces.back().size(), pieces.back()) == 0;
}

// Whether the lines match the expected ones, in which a line "..." stands for any lines.
bool linesMatch(const std::vector<std::string>& expected, size_t e, const std::vector<std::string>& got, size_t g) {
    if (e == expected.size()) return g == got.size();
    if (expected[e] == "...") {
        for (size_t skip = g; skip <= got.size(); ++skip)
            if (linesMatch(expected, e + 1, got, skip)) return true;
        return false;
    }
    return g < got.size() && lineMatches(expected[e], got[g]) && linesMatch(expected, e + 1, got, g + 1);
}

TEST(DocTest, MatchesLinesAndWildcards) {
    EXPECT_TRUE(lineMatches("a ... s; b", "a 0.02 s; b"));
    EXPECT_TRUE(lineMatches("...", ""));
    EXPECT_FALSE(lineMatches("a ... s", "a 1 t"));
    EXPECT_FALSE(lineMatches("ab...ba", "aba"));
    EXPECT_TRUE(linesMatch({"x", "...", "z"}, 0, {"x", "y1", "y2", "z"}, 0));
    EXPECT_TRUE(linesMatch({"x", "...", "z"}, 0, {"x", "z"}, 0));
    EXPECT_FALSE(linesMatch({"x", "z"}, 0, {"x", "y", "z"}, 0));
    const auto blocks = runnableBlocks("text\n```sh test\necho a\n```\n\n```output\na\n```\n```sh\nno\n```\n"
                                       "```sh test\ntrue\n```\nwords\n```output\nnot its\n```\n");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].line, 2);
    EXPECT_EQ(blocks[0].script, "echo a\n");
    EXPECT_TRUE(blocks[0].has_output);
    EXPECT_EQ(blocks[0].output, "a\n");
    EXPECT_FALSE(blocks[1].has_output);
}

// What a block's "# needs:" line asks for that this machine lacks; empty when it has it all.
std::string missingNeeds(const std::string& script) {
    const std::string marker = "# needs:";
    if (script.rfind(marker, 0) != 0) return "";
    std::istringstream words(script.substr(marker.size(), script.find('\n') - marker.size()));
    std::string missing;
    for (std::string need; words >> need;) {
        bool there = false;
        if (need == "povray")
            there = !dla::povrayPath().empty();
        else if (need == "python3")
            there = std::system("python3 -c '' 2>/dev/null") == 0;
        else if (need == "meshio")
            there = std::system("/usr/bin/python3 -c 'import meshio' 2>/dev/null") == 0;
        else if (need == "distributed")
            there = std::system("/usr/bin/python3 -c 'import distributed' 2>/dev/null") == 0;
        else if (need == "view")  // this build bundled the page's script (Node.js and npm were found)
            there = fs::exists(fs::path(DLA_BUILD_DIR) / "viewer" / "viewer.js");
        else
            ADD_FAILURE() << "unknown need " << need;
        if (!there) missing += (missing.empty() ? "" : " ") + need;
    }
    return missing;
}

std::vector<fs::path> pages() {
    std::vector<fs::path> found = {"README.md", "ARCHITECTURE.md", "CONTRIBUTING.md"};
    std::vector<fs::path> docs;
    for (const auto& entry : fs::directory_iterator(source_dir / "docs"))
        if (entry.path().extension() == ".md") docs.push_back(fs::path("docs") / entry.path().filename());
    std::sort(docs.begin(), docs.end());
    found.insert(found.end(), docs.begin(), docs.end());
    return found;
}

// The block as run from the scratch prefix: the default prefix in its commands stands for it.
std::string underPrefix(std::string script, const fs::path& prefix) {
    const std::string from = "/usr/local";
    for (size_t at = script.find(from); at != std::string::npos; at = script.find(from, at))
        script.replace(at, from.size(), prefix.string()), at += prefix.string().size();
    return script;
}

// The folder the installed package lies in under prefix, or "" when this build has none.
std::string installedPackageDir(const fs::path& prefix) {
    const fs::path lib = prefix / "lib";
    if (!fs::is_directory(lib)) return "";
    for (const auto& entry : fs::directory_iterator(lib))
        if (fs::exists(entry.path() / "dist-packages" / "dla" / "__init__.py")) return (entry.path() / "dist-packages").string();
    return "";
}

// The longest a Python block may run: an example whose workers each run it again never ends.
constexpr int python_block_seconds = 120;

// The quick start's picture is framed: some foreground, none in the outermost two pixels.
void expectFramed(const fs::path& image) {
    scratch_dir dir;
    writeAll(dir / "framed.py",
             "import importlib.machinery, importlib.util, sys\n"
             "loader = importlib.machinery.SourceFileLoader('png', sys.argv[1])\n"
             "png = importlib.util.module_from_spec(importlib.util.spec_from_loader('png', loader))\n"
             "loader.exec_module(png)\n"
             "width, height, channels, rows = png.read_png(sys.argv[2])\n"
             "def px(x, y): return rows[y][x * channels:x * channels + 3]\n"
             "back = px(0, 0)\n"
             "def fore(x, y): return max(abs(a - b) for a, b in zip(px(x, y), back)) > 40\n"
             "inside = sum(fore(x, y) for y in range(height) for x in range(width))\n"
             "edge = [(x, y) for y in range(height) for x in range(width)\n"
             "        if (x < 2 or y < 2 or x >= width - 2 or y >= height - 2) and fore(x, y)]\n"
             "print(width, height, inside, len(edge))\n"
             "assert inside > width * height // 20, 'too little foreground'\n"
             "assert not edge, 'foreground on the edge, first at %s' % (edge[:3],)\n");
    const auto r = dla_test::runProgram(
        "/bin/sh", {"-c", "python3 framed.py '" + (source_dir / "scripts/compare-images").string() + "' '" + image.string() + "'"},
        dir.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

class DocPage : public ::testing::TestWithParam<fs::path> {};

TEST_P(DocPage, EveryRunnableCommandRunsAsShown) {
    const fs::path page = GetParam();
    const std::vector<doc_block> blocks = runnableBlocks(readAll(source_dir / page));
    if (blocks.empty()) return;  // a page of prose and shown commands only

    scratch_dir prefix, dir;
    const auto installed = dla_test::runProgram(
        "/bin/sh", {"-c", std::string("'") + DLA_CMAKE_COMMAND + "' --install '" + DLA_BUILD_DIR + "' --prefix '" + prefix.path.string() + "'"},
        prefix.path);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    const std::string path = (prefix / "bin").string() + ":" + std::getenv("PATH");
    const std::string package = installedPackageDir(prefix.path);

    std::string skipped;
    for (const doc_block& block : blocks) {
        const std::string where = page.string() + ":" + std::to_string(block.line);
        std::string missing = missingNeeds(block.script);
        if (block.python && package.empty()) missing.append(missing.empty() ? "" : " ").append("python module");
        if (!missing.empty()) {
            if (missing.find("povray") != std::string::npos && std::getenv("DLA_REQUIRE_POVRAY") != nullptr)
                ADD_FAILURE() << where << " needs povray";
            skipped += " " + where + " (no " + missing + ")";
            continue;
        }
        const std::string script = underPrefix(block.script, prefix.path);
        writeAll(dir / (block.python ? ".block.py" : ".block.sh"), script);
        const std::string command =
            block.python ? "timeout -k 10 " + std::to_string(python_block_seconds) + " /usr/bin/python3 .block.py 2>&1"
                         : "bash -e -o pipefail .block.sh 2>&1";
        const auto r = dla_test::runProgram(
            "/usr/bin/env", {"PATH=" + path, "HOME=" + dir.path.string(), "PYTHONPATH=" + package, "bash", "-e", "-o", "pipefail", "-c", command},
            dir.path);
        if (block.python && r.status == 124) ADD_FAILURE() << where << " ran for more than " << python_block_seconds << " s";
        EXPECT_EQ(r.status, 0) << where << ":\n" << block.script << "printed:\n" << r.out << r.err;
        if (block.has_output) {
            EXPECT_TRUE(linesMatch(splitLines(block.output), 0, splitLines(r.out), 0))
                << where << ":\n" << block.script << "printed:\n" << r.out << "\nbut the page shows:\n" << block.output;
        }
    }
    if (page == "README.md" && skipped.empty()) expectFramed(dir / "output.png");
    if (!skipped.empty()) std::cout << "[  NOTE    ] skipped:" << skipped << "\n";
}

// A heading's anchor as GitHub makes it: lower case, spaces as hyphens, other punctuation dropped.
std::string anchorOf(const std::string& heading) {
    std::string anchor;
    for (const char c : heading) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80)
            anchor += static_cast<char>(std::tolower(u));
        else if (c == ' ')
            anchor += '-';
    }
    return anchor;
}

// The anchors of a page's headings, fenced blocks left out.
std::vector<std::string> anchorsOf(const std::string& text) {
    std::vector<std::string> anchors;
    bool fenced = false;
    for (const std::string& line : splitLines(text)) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced || line.empty() || line[0] != '#') continue;
        const size_t words = line.find_first_not_of('#');
        if (words != std::string::npos && line[words] == ' ') anchors.push_back(anchorOf(line.substr(words + 1)));
    }
    return anchors;
}

// Every link between the pages leads to a file that is there, and to a heading that is there.
TEST_P(DocPage, EveryLinkLeadsSomewhere) {
    const fs::path page = GetParam();
    const std::string text = readAll(source_dir / page);
    for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
        const size_t end = text.find(')', at);
        const std::string link = text.substr(at + 2, end - at - 2);
        if (link.rfind("http", 0) == 0 || link.find(' ') != std::string::npos) continue;
        const size_t hash = link.find('#');
        const std::string file = link.substr(0, hash);
        const fs::path target = file.empty() ? source_dir / page : (source_dir / page).parent_path() / file;
        ASSERT_TRUE(fs::exists(target)) << page << " links to " << link;
        if (hash == std::string::npos) continue;
        const std::vector<std::string> anchors = anchorsOf(readAll(target));
        EXPECT_NE(std::find(anchors.begin(), anchors.end(), link.substr(hash + 1)), anchors.end()) << page << " links to " << link;
    }
}

std::string pageName(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Docs, DocPage, ::testing::ValuesIn(pages()), pageName);

}  // namespace
