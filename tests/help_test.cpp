// The help text against the sources it summarises: every exit status the program can give is in
// it, and in the table of docs/running.md, with nothing more.
#include "help.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "test_support.h"

namespace dla {
namespace {

// The statuses exit_status.h declares, as written: "0", "2", ... (std::regex is left out: g++ 12 warns
// inside it under the sanitizers.)
std::set<std::string> declaredStatuses() {
    const std::string header = dla_test::readAll(std::string(DLA_SOURCE_DIR) + "/src/base/exit_status.h");
    std::set<std::string> found;
    for (size_t at = header.find("    status_"); at != std::string::npos; at = header.find("    status_", at + 1)) {
        const size_t value = header.find(" = ", at) + 3, end = header.find(',', value);
        found.insert(header.substr(value, end - value));
    }
    return found;
}

// The first word of each row under "Exit status:" in the help, up to the empty line after them.
std::set<std::string> helpStatuses() {
    const std::string help = helpText();
    const size_t from = help.find("\nExit status:\n");
    EXPECT_NE(from, std::string::npos);
    std::set<std::string> found;
    for (const std::string& line : dla_test::splitLines(help.substr(from + 14))) {
        if (line.empty()) break;
        EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
        const size_t end = line.find(' ', 2);
        EXPECT_GT(line.find_first_not_of(' ', end), end + 1) << line;  // a meaning after it
        found.insert(line.substr(2, end - 2));
    }
    return found;
}

// The first cells of the docs' table of exit statuses.
std::set<std::string> docsStatuses() {
    const std::string readme = dla_test::readAll(std::string(DLA_SOURCE_DIR) + "/docs/running.md");
    const size_t from = readme.find("| status | meaning |\n|---|---|\n");
    EXPECT_NE(from, std::string::npos);
    std::set<std::string> found;
    for (const std::string& line : dla_test::splitLines(readme.substr(from + 31))) {
        if (line.rfind("| ", 0) != 0) break;
        found.insert(line.substr(2, line.find(" |", 2) - 2));
    }
    return found;
}

TEST(Help, ListsEveryExitStatusAsTheDocsDo) {
    std::set<std::string> declared = declaredStatuses();
    ASSERT_GE(declared.size(), 8u);
    std::set<std::string> in_help = declared, in_docs = declared;
    in_help.insert("128+N");
    in_docs.insert("128 + N");
    EXPECT_EQ(helpStatuses(), in_help);
    EXPECT_EQ(docsStatuses(), in_docs);
}

// The help is for a terminal: lines that fit 100 columns, printable ASCII only.
TEST(Help, FitsATerminal) {
    for (const std::string& line : dla_test::splitLines(helpText())) {
        EXPECT_LE(line.size(), 100u) << line;
        for (const char c : line) EXPECT_TRUE(c >= 32 && c <= 126) << line;
    }
}

}  // namespace
}  // namespace dla
